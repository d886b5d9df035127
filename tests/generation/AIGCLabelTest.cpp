/*
 * Checks the label for AI-generated images twice: as the text built from a content number and a
 * time, and as the metadata read back from a PNG encoded with it. Both tests share one fixed time,
 * so the expected strings are constants.
 */
#include <gtest/gtest.h>

#include <QTimeZone>

#include "generation/AIGCLabel.h"
#include "platform/PngWriter.h"
#include "support/PngTexts.h"

using namespace orvik;

namespace {

// 16:15:30.250 at UTC+8 is 08:15:30 UTC; the fraction never shows.
const QDateTime kBeijingAfternoon(QDate(2025, 3, 1), QTime(16, 15, 30, 250), QTimeZone(8 * 3600));

}  // namespace

TEST(AIGCLabel, LabelNamesProviderNumberAndUtcTime) {
    EXPECT_EQ(AIGCLabel::text("orvikpal:custom-ab12:idle:007", kBeijingAfternoon),
              QString::fromUtf8("AI生成合成内容；服务提供者：星河纸鸢科技有限公司（ai.orviklabs.orvikbay）；"
                                "内容编号：orvikpal:custom-ab12:idle:007；生成时间：2025-03-01T08:15:30Z"));
    // An empty content number keeps its field, with nothing between the colon and the next
    // semicolon.
    EXPECT_TRUE(
        AIGCLabel::text("", kBeijingAfternoon).contains(QString::fromUtf8("；内容编号：；生成时间：")));
}

TEST(AIGCLabel, AChunkWalkerFindsAllEightTexts) {
    QImage frame(4, 4, QImage::Format_RGBA8888);
    frame.fill(Qt::transparent);
    const auto png =
        PngWriter::encode(frame, AIGCLabel::pngProperties("orvikpal:p:idle:000", kBeijingAfternoon));
    ASSERT_TRUE(png);
    const test::PngTexts texts = test::readPngTexts(*png);
    ASSERT_TRUE(texts.valid);
    // PNG colour type 6 is RGB with alpha, so the texts must not cost the frame its transparency.
    EXPECT_EQ(texts.colorType, 6);

    const QString label = AIGCLabel::text("orvikpal:p:idle:000", kBeijingAfternoon);
    const QString provider = QString::fromUtf8("星河纸鸢科技有限公司");
    const QList<std::pair<QString, QString>> png5{
        {"Description", label},
        {"Software", "OrvikPal"},
        {"Author", provider},
        {"Copyright", provider},
        {"Creation Time", "2025-03-01T08:15:30Z"},
    };
    // A missing key reads as an empty string and fails here, but extra iTXt entries would pass.
    for (const auto& [key, value] : png5) {
        EXPECT_EQ(texts.itxt.value(key), value) << key.toStdString();
    }
    // The whole map is compared, so an extra TIFF entry fails too; these three and the five above
    // make the eight.
    EXPECT_EQ(texts.tiff, (QMap<QString, QString>{
                              {"ImageDescription", label}, {"Artist", provider}, {"Software", "OrvikPal"}}));
}
