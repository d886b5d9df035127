/*
 * Encodes small pictures with PngWriter and reads them back in two ways: test::readPngTexts looks
 * at the chunks themselves, and QImage shows what an ordinary reader gets. Most tests pass the
 * same someProperties(), so the expected texts below must change together with it. The write test
 * also compares the file's bytes before and after writes that fail.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/PngWriter.h"
#include "support/FileSizeLimit.h"
#include "support/PngTexts.h"

using namespace orvik;

namespace {

// The values mix Chinese text with <, & and quotes, so they come back whole only if the UTF-8 is
// kept and the XMP, being XML, is escaped and read back properly.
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
    // The whole map is compared, so an extra or missing TIFF entry fails as well as a wrong text.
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
    // Colour type 2 is RGB without alpha. The picture has the same RGB888 format as in the test
    // above, where the properties asked for alpha and the type was 6.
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
    // The bytes are kept, not just the size, so a rewrite of equal length would be noticed too.
    const QByteArray before = file.readAll();
    file.close();

    // A keyword a PNG file cannot carry, an empty picture, a full disk.
    EXPECT_FALSE(PngWriter::write(path, image, {{PngWriter::kPngGroup, QVariantMap{{"名字", "x"}}}}));
    EXPECT_FALSE(PngWriter::write(path, QImage(), {}));
    {
        // The limit holds for this block. 64 bytes cannot be enough: the PNG signature, IHDR and
        // IEND take 8 + 25 + 12 = 45, and of the 19 left a chunk with the keyword "Creation Time"
        // alone needs at least 12 + 13 = 25.
        test::FileSizeLimit full(64);
        ASSERT_TRUE(full.ok());
        EXPECT_FALSE(PngWriter::write(path, image, someProperties()));
    }
    // Hidden files are listed too, so a temporary file left behind by a failed write would show up
    // here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"000.png"});
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// The quick effort only works less at making the file small: every pixel, alpha included, comes back.
TEST(PngWriter, QuickEffortStoresTheSamePicture) {
    QImage image(37, 23, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Alpha changes from pixel to pixel and wraps at 256: (1, 0) gives 7, and (36, 22)
            // gives 252 + 242 = 494, stored as 238.
            const int alpha = (x * 7 + y * 11) % 256;
            image.setPixelColor(x, y, QColor((x * 13) % 256, (y * 29) % 256, (x * y) % 256, alpha));
        }
    }
    const auto quick = PngWriter::encode(image, someProperties(), PngWriter::Effort::quick);
    ASSERT_TRUE(quick);
    EXPECT_EQ(test::readPngTexts(*quick).itxt.value("Creation Time"), "2025-03-01T08:15:30Z");
    // Premultiplied pixels lose some colour precision at low alpha. Both sides are therefore
    // compared in the same format, and with what the image holds instead of the formula above.
    const QImage back = QImage::fromData(*quick, "png").convertToFormat(image.format());
    ASSERT_EQ(back.size(), image.size());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_EQ(back.pixelColor(x, y), image.pixelColor(x, y)) << x << "," << y;
        }
    }
}
