#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/PngWriter.h"
#include "support/FileSizeLimit.h"
#include "support/PngTexts.h"

using namespace orvik;

namespace {

QVariantMap someProperties() {
    return {
        {PngWriter::kHasAlpha, true},
        {PngWriter::kPngGroup,
         QVariantMap{{"Description", "标签 <a> & \"b\""}, {"Creation Time", "2025-03-01T08:15:30Z"}}},
        {PngWriter::kTiffGroup, QVariantMap{{"ImageDescription", "标签 <a> & \"b\""}, {"Artist", "某公司"}}},
    };
}

}  // namespace

TEST(PngWriter, TextsTravelAsUtf8ChunksAndXmpBesideExactPixels) {
    QImage opaque(3, 2, QImage::Format_RGB888);
    opaque.fill(QColor(10, 20, 30));
    const auto png = PngWriter::encode(opaque, someProperties());
    ASSERT_TRUE(png);

    const test::PngTexts texts = test::readPngTexts(*png);
    EXPECT_TRUE(texts.valid);
    EXPECT_EQ(texts.colorType, 6);  // RGBA although every pixel is opaque
    EXPECT_EQ(texts.bitDepth, 8);
    EXPECT_EQ(texts.itxt.value("Description"), QString::fromUtf8("标签 <a> & \"b\""));
    EXPECT_EQ(texts.itxt.value("Creation Time"), "2025-03-01T08:15:30Z");
    EXPECT_EQ(texts.tiff, (QMap<QString, QString>{{"ImageDescription", QString::fromUtf8("标签 <a> & \"b\"")},
                                                  {"Artist", QString::fromUtf8("某公司")}}));

    // An ordinary PNG reader (libpng checks every CRC) finds the same text and the same pixels.
    const QImage back = QImage::fromData(*png, "png");
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.text("Description"), QString::fromUtf8("标签 <a> & \"b\""));
    EXPECT_EQ(back.pixel(2, 1), qRgba(10, 20, 30, 255));
    EXPECT_TRUE(back.hasAlphaChannel());
}

TEST(PngWriter, WithoutPropertiesThereIsNoText) {
    QImage image(2, 2, QImage::Format_RGB888);
    image.fill(Qt::white);
    const auto png = PngWriter::encode(image);
    ASSERT_TRUE(png);
    const test::PngTexts texts = test::readPngTexts(*png);
    EXPECT_TRUE(texts.valid);
    EXPECT_TRUE(texts.itxt.isEmpty());
    EXPECT_EQ(texts.colorType, 2);
}

TEST(PngWriter, AFailedWriteKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("000.png");
    QImage image(2, 2, QImage::Format_RGBA8888);
    image.fill(Qt::red);
    ASSERT_TRUE(PngWriter::write(path, image, someProperties()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // A keyword a PNG file cannot carry, an empty picture, a full disk.
    EXPECT_FALSE(PngWriter::write(path, image, {{PngWriter::kPngGroup, QVariantMap{{"名字", "x"}}}}));
    EXPECT_FALSE(PngWriter::write(path, QImage(), {}));
    {
        test::FileSizeLimit full(64);
        ASSERT_TRUE(full.ok());
        EXPECT_FALSE(PngWriter::write(path, image, someProperties()));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"000.png"});
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}
