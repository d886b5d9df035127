#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>
#include <optional>

#include "platform/ImageFile.h"

using namespace orvik;

namespace {

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage pixels(int width, int height, double dpi) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.setDotsPerMeterX(int(std::lround(dpi * 100 / 2.54)));
    image.setDotsPerMeterY(int(std::lround(dpi * 100 / 2.54)));
    return image;
}

QByteArray be16(quint16 value) {
    QByteArray out(2, Qt::Uninitialized);
    qToBigEndian(value, out.data());
    return out;
}

QByteArray be32(quint32 value) {
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(value, out.data());
    return out;
}

QByteArray pngChunk(const char* type, const QByteArray& data) {
    return be32(quint32(data.size())) + type + data + be32(0);  // the checksum is not what is read
}

QByteArray png(const QByteArray& chunksBeforeData) {
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", QByteArray(13, '\0')) + chunksBeforeData +
           pngChunk("IDAT", "x") + pngChunk("IEND", {});
}

QByteArray pHYs(quint32 x, quint32 y, char unit) {
    return pngChunk("pHYs", be32(x) + be32(y) + QByteArray(1, unit));
}

// A Qt JPEG with its JFIF density unit replaced (0: aspect ratio only) and `app1` inserted after it.
QByteArray jpeg(const QImage& image, char jfifUnit, const QByteArray& app1 = {}) {
    QByteArray bytes = encoded(image, "JPEG");
    EXPECT_TRUE(bytes.mid(6, 5) == QByteArray("JFIF\0", 5));
    bytes[13] = jfifUnit;
    if (!app1.isEmpty()) {
        const qsizetype afterApp0 = 4 + qFromBigEndian<quint16>(bytes.constData() + 4);
        bytes.insert(afterApp0, QByteArray("\xFF\xE1", 2) + be16(quint16(app1.size() + 2)) + app1);
    }
    return bytes;
}

// An EXIF segment with the first image's resolution and orientation, in either byte order.
QByteArray exif(bool little, quint32 xDpi, quint32 yDpi, quint16 unit, quint16 orientation = 1) {
    auto u16 = [&](quint16 v) {
        QByteArray out(2, Qt::Uninitialized);
        little ? qToLittleEndian(v, out.data()) : qToBigEndian(v, out.data());
        return out;
    };
    auto u32 = [&](quint32 v) {
        QByteArray out(4, Qt::Uninitialized);
        little ? qToLittleEndian(v, out.data()) : qToBigEndian(v, out.data());
        return out;
    };
    const quint32 data = 8 + 2 + 4 * 12 + 4;  // after the header, the four entries and the next-IFD link
    QByteArray tiff = QByteArray(little ? "II" : "MM") + u16(42) + u32(8) + u16(4);
    tiff += u16(0x0112) + u16(3) + u32(1) + u16(orientation) + u16(0);
    tiff += u16(0x011A) + u16(5) + u32(1) + u32(data);
    tiff += u16(0x011B) + u16(5) + u32(1) + u32(data + 8);
    tiff += u16(0x0128) + u16(3) + u32(1) + u16(unit) + u16(0);
    tiff += u32(0) + u32(xDpi) + u32(1) + u32(yDpi) + u32(1);
    return QByteArray("Exif\0\0", 6) + tiff;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

}  // namespace

TEST(ImageFile, ReadsTheDensityThatTheFileDeclares) {
    const QImage picture = pixels(8, 6, 144);
    struct Case {
        const char* what;
        QByteArray bytes;
        std::optional<QPointF> dpi;
    };
    const Case cases[] = {
        {"PNG pixels per metre", png(pHYs(5669, 2835, 1)), QPointF(144, 72)},
        {"PNG aspect ratio only", png(pHYs(2, 1, 0)), std::nullopt},
        {"PNG without pHYs", png({}), std::nullopt},
        {"PNG pHYs after the data", png({}).insert(png({}).size() - 12, pHYs(5669, 5669, 1)), std::nullopt},
        {"PNG cut short", png(pHYs(5669, 5669, 1)).left(40), std::nullopt},
        {"Qt's PNG", encoded(picture, "PNG"), QPointF(144, 144)},
        {"JFIF dots per inch", jpeg(picture, 1), QPointF(144, 144)},
        {"JFIF dots per cm", jpeg(pixels(8, 6, 127), 2), QPointF(127, 127)},
        {"JFIF aspect only", jpeg(picture, 0), std::nullopt},
        {"EXIF big-endian", jpeg(picture, 0, exif(false, 300, 150, 2)), QPointF(300, 150)},
        {"EXIF little-endian in cm", jpeg(picture, 0, exif(true, 100, 100, 3)), QPointF(254, 254)},
        {"JFIF before EXIF", jpeg(picture, 1, exif(false, 300, 300, 2)), QPointF(144, 144)},
        {"EXIF cut short", jpeg(picture, 0, exif(false, 300, 300, 2).left(30)), std::nullopt},
        {"not a picture", QByteArray("GIF89a"), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto dpi = ImageFile::declaredDpi(c.bytes);
        ASSERT_EQ(dpi.has_value(), c.dpi.has_value()) << c.what;
        if (dpi) {
            EXPECT_NEAR(dpi->x(), c.dpi->x(), 0.05) << c.what;
            EXPECT_NEAR(dpi->y(), c.dpi->y(), 0.05) << c.what;
        }
    }
}

TEST(ImageFile, SizesInPointsAtTheDeclaredDensityOr72) {
    QTemporaryDir dir;
    QByteArray undeclared = encoded(pixels(100, 80, 144), "PNG");
    const qsizetype phys = undeclared.indexOf("pHYs") - 4;
    ASSERT_GT(phys, 0);
    undeclared.remove(phys, 21);
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize pixels;
        QSizeF points;
    };
    const Case cases[] = {
        {"144.png", encoded(pixels(100, 80, 144), "PNG"), QSize(100, 80), QSizeF(50, 40)},
        {"72.png", encoded(pixels(100, 80, 72), "PNG"), QSize(100, 80), QSizeF(100, 80)},
        {"none.png", undeclared, QSize(100, 80), QSizeF(100, 80)},
        // Stored 40 × 20 at 144 × 72 dpi, turned a quarter (EXIF orientation 6): upright 20 × 40, 20 × 20 pt.
        {"turned.jpg", jpeg(pixels(40, 20, 72), 0, exif(false, 144, 72, 2, 6)), QSize(20, 40),
         QSizeF(20, 20)},
        {"named.png", encoded(pixels(30, 10, 72), "JPEG"), QSize(30, 10), QSizeF(30, 10)},
    };
    for (const Case& c : cases) {
        const auto picture = ImageFile::read(writeFile(dir, c.name, c.bytes));
        ASSERT_TRUE(picture) << c.name;
        EXPECT_EQ(picture->image.size(), c.pixels) << c.name;
        EXPECT_NEAR(picture->points.width(), c.points.width(), 0.05) << c.name;
        EXPECT_NEAR(picture->points.height(), c.points.height(), 0.05) << c.name;
    }
}

TEST(ImageFile, RefusesWhatIsNoPictureFile) {
    QTemporaryDir dir;
    QFile huge(dir.filePath("huge.png"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.write(encoded(pixels(4, 4, 72), "PNG")) > 0);
    ASSERT_TRUE(huge.resize(ImageFile::kMaxFileBytes + 1));  // sparse: nothing is really written
    huge.close();
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe.png")).constData(), 0600), 0);

    for (const QString& path :
         {writeFile(dir, "text.png", "hello"), writeFile(dir, "empty.png", {}), dir.filePath("missing.png"),
          dir.path(), dir.filePath("pipe.png"), huge.fileName()}) {
        EXPECT_FALSE(ImageFile::read(path)) << path.toStdString();
    }
}

// A camera's photo is larger than the reader may allocate for one picture; the limit is lowered here so that
// small files stand for one. The JPEG decoder shrinks in eighths while it decodes.
TEST(ImageFile, APictureTooLargeToDecodeWholeIsReadSmallerWithTheSizeOfTheWhole) {
    struct AllocationLimit {
        explicit AllocationLimit(int mb) { QImageReader::setAllocationLimit(mb); }
        ~AllocationLimit() { QImageReader::setAllocationLimit(before); }
        int before = QImageReader::allocationLimit();
    };
    QTemporaryDir dir;
    const struct {
        const char* name;
        QByteArray bytes;
        int limitMb;
        std::optional<QSize> pixels;
        QSizeF points;
    } cases[] = {
        {"big.jpg", jpeg(pixels(1600, 1200, 72), 0), 2, QSize(800, 600), QSizeF(1600, 1200)},
        // Stored 1200 × 600 at 144 × 72 dpi and turned a quarter: 4/8 is the largest step within 1 MB.
        {"turned.jpg", jpeg(pixels(1200, 600, 72), 0, exif(false, 144, 72, 2, 6)), 1, QSize(300, 600),
         QSizeF(600, 600)},
        {"big.png", encoded(pixels(1600, 1200, 72), "PNG"), 2, QSize(800, 600), QSizeF(1600, 1200)},
        {"text.jpg", "no picture", 2, std::nullopt, {}},
        {"fits.png", encoded(pixels(400, 300, 72), "PNG"), 2, QSize(400, 300), QSizeF(400, 300)},
    };
    for (const auto& c : cases) {
        const AllocationLimit limit(c.limitMb);
        const auto picture = ImageFile::read(writeFile(dir, c.name, c.bytes));
        ASSERT_EQ(picture.has_value(), c.pixels.has_value()) << c.name;
        if (picture) {
            EXPECT_EQ(picture->image.size(), *c.pixels) << c.name;
            EXPECT_NEAR(picture->points.width(), c.points.width(), 0.5)
                << c.name;  // 72 dpi as dots per metre
            EXPECT_NEAR(picture->points.height(), c.points.height(), 0.5) << c.name;
        }
    }

    EXPECT_EQ(ImageFile::decodeSize({4000, 3000}, ImageFile::kMaxDecodedPixels), QSize(4000, 3000));
    EXPECT_EQ(ImageFile::decodeSize({8000, 6000}, ImageFile::kMaxDecodedPixels), QSize(4000, 3000));
    EXPECT_EQ(ImageFile::decodeSize({9, 9}, 70), QSize(8, 8));
    const QSize tiny = ImageFile::decodeSize({10000, 10000}, 100);  // beyond the eighths
    EXPECT_LE(tiny.width() * tiny.height(), 100);
    EXPECT_EQ(tiny.width(), tiny.height());
}
