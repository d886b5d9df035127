#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QFile>
#include <QHashFunctions>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "platform/ImageFile.h"
#include "platform/heif/CodedSizes.h"
#include "support/HostileFile.h"
#include "support/Photos.h"
#include "support/heif/HeicFile.h"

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

// The reader decodes what could take any memory or time: it runs under the limits it is given, a gigabyte of
// address space, CPU time within the minute a read may last and a file no larger than the largest picture
// that comes back (4096 × 4096 pixels of 32 bits), and decodes within this program's allocation limit. A
// stand-in reader says what it got.
TEST(ImageFile, TheReaderRunsUnderItsLimits) {
    QTemporaryDir dir;
    const QString report = dir.filePath("limits");
    const QString reader = writeFile(dir, "reader",
                                     QStringLiteral("#!/bin/sh\ncat /proc/self/limits > '%1'\n"
                                                    "printf '%s\\n' \"$@\" >> '%1'\nexit 1\n")
                                         .arg(report)
                                         .toUtf8());
    ASSERT_EQ(::chmod(QFile::encodeName(reader).constData(), 0700), 0);
    const QString picture = writeFile(dir, "photo.png", encoded(pixels(4, 4, 72), "PNG"));
    const test::AllocationLimit allocation(77);
    EXPECT_FALSE(ImageFile::readWith(reader, picture));
    QFile got(report);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = got.readAll().split('\n');
    // A limit's line: its name, then the soft and the hard limit.
    const auto limit = [&](const QByteArray& name) -> qint64 {
        for (const QByteArray& line : lines) {
            if (line.startsWith(name)) {
                const QList<QByteArray> fields = line.mid(name.size()).simplified().split(' ');
                return fields.value(0) == "unlimited" ? -1 : fields.value(0).toLongLong();
            }
        }
        return 0;
    };
#ifndef __SANITIZE_ADDRESS__
    EXPECT_EQ(limit("Max address space"), qint64(1) << 30);
#endif
    const qint64 cpu = limit("Max cpu time");
    EXPECT_GT(cpu, 0);
    EXPECT_LE(cpu, 60);
    const qint64 file = limit("Max file size");
    EXPECT_GE(file, qint64(4096) * 4096 * 4);
    EXPECT_LT(file, qint64(4096) * 4096 * 4 + (1 << 20));
    // The arguments: the picture, where to write it, the allocation limit.
    const qsizetype arguments = lines.size() - 4;
    ASSERT_GE(arguments, 0);
    EXPECT_EQ(lines.value(arguments), QFile::encodeName(picture));
    EXPECT_EQ(lines.value(arguments + 2), "77");
}

// A camera's photo is larger than the reader may allocate for one picture; the limit is lowered here so that
// small files stand for one. The JPEG decoder shrinks in eighths while it decodes.
TEST(ImageFile, APictureTooLargeToDecodeWholeIsReadSmallerWithTheSizeOfTheWhole) {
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
        const test::AllocationLimit limit(c.limitMb);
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

namespace {

// Four quarters of different colours (and, with alpha, a clear bottom half), so that any turn or mirror
// shows.
QImage quarters(QSize size, bool alpha = false) {
    QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(alpha ? Qt::transparent : Qt::white);
    QPainter painter(&image);
    const int w = size.width() / 2;
    const int h = size.height() / 2;
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(w, 0, size.width() - w, h, Qt::green);
    if (!alpha) {
        painter.fillRect(0, h, w, size.height() - h, Qt::blue);
        painter.fillRect(w, h, size.width() - w, size.height() - h, Qt::yellow);
    }
    return image;
}

// The colour at a fraction of the picture's width and height.
QColor at(const QImage& image, double x, double y) {
    return image.pixelColor(int(x * (image.width() - 1)), int(y * (image.height() - 1)));
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40 && std::abs(a.alpha() - b.alpha()) < 40;
}

// The picture's quarters are where quarters() put them (pixels away from the edges, where the codec blurs).
void expectQuarters(const QImage& image, bool alpha, const std::string& what) {
    EXPECT_TRUE(near(at(image, 0.25, 0.25), Qt::red)) << what;
    EXPECT_TRUE(near(at(image, 0.75, 0.25), Qt::green)) << what;
    EXPECT_TRUE(near(at(image, 0.25, 0.75), alpha ? QColor(Qt::transparent) : QColor(Qt::blue))) << what;
    EXPECT_TRUE(near(at(image, 0.75, 0.75), alpha ? QColor(Qt::transparent) : QColor(Qt::yellow))) << what;
}

// The ispe boxes (the image's declared size) of a HEIF file rewritten to declare `size`.
QByteArray declaring(QByteArray heif, QSize size) {
    for (qsizetype at = heif.indexOf("ispe"); at >= 0; at = heif.indexOf("ispe", at + 4)) {
        heif.replace(at + 8, 8, be32(quint32(size.width())) + be32(quint32(size.height())));
    }
    return heif;
}

}  // namespace

namespace {

struct NamedFile {
    std::string name;
    QByteArray bytes;
};

// Files that name a box or an item twice, each hiding from a reader that takes another box than libheif does
// a grid laid out on 24576 × 24576 or 32767 × 32767, or that parse into far more than their size: libheif
// would decode another file than the one checked. And a chain of 9 identities, deeper than a photo nests.
QList<NamedFile> namedTwice(const test::HevcPicture& tile) {
    const QSize huge(24576, 24576);
    const auto secondIinf = [](test::HeifItems& items, quint32 grid) {
        items.addToMeta(test::heifFullBox("iinf", 0, 0,
                                          be16(2) + test::heifInfe(1, "hvc1") + test::heifInfe(grid, "mime")),
                        false);
    };
    // 400 iloc boxes after the first, each laying out the picture as the whole file, which is 256 KB long.
    test::HeifItems iloc;
    const quint32 picture = iloc.picture(tile, {256, 256});
    for (int i = 0; i < 400; ++i) {
        iloc.addToMeta(test::heifWholeFileIloc(picture), false);
    }
    QByteArray ilocAgainAndAgain = iloc.file(picture);
    ilocAgainAndAgain += test::heifBox("free", QByteArray(256 * 1024 - ilocAgainAndAgain.size() - 8, '\0'));
    return {
        {"a second iinf calling the grid mime", test::heicHidingGrid(tile, huge, secondIinf)},
        {"a later infe calling it mime within the count",
         test::heicHidingGrid(
             tile, huge, [](test::HeifItems& items, quint32 grid) { items.relabel(grid, "mime", true); })},
        {"a later infe calling it mime past the count",
         test::heicHidingGrid(
             tile, huge, [](test::HeifItems& items, quint32 grid) { items.relabel(grid, "mime", false); })},
        {"photo.jpg whose first idat lays its grid out on 32767 × 32767",
         test::heicHidingGrid(tile, {512, 512},
                              [](test::HeifItems& items, quint32) {
                                  items.addToMeta(test::heifGridIdat({32767, 32767}), true);
                              })},
        {"400 iloc boxes, each the whole file again", ilocAgainAndAgain},
        {"a chain of 9 identities", test::heicIdentityChain(tile, 9)},
    };
}

// `file` with the box of `type` inside its meta box replaced by `box`, the meta box's size kept true. The
// files here are ours: the type is searched for as bytes.
QByteArray replacingInMeta(QByteArray file, const char* type, const QByteArray& box) {
    const qsizetype at = file.indexOf(type) - 4;
    const qsizetype meta = file.indexOf("meta") - 4;
    if (at < 0 || meta < 0) {
        return {};
    }
    const qsizetype size = qFromBigEndian<quint32>(file.constData() + at);
    file.replace(at, size, box);
    const quint32 metaSize = qFromBigEndian<quint32>(file.constData() + meta) + quint32(box.size() - size);
    file.replace(meta, 4, be32(metaSize));
    return file;
}

// The picture `tile` (declaring 256 × 256) with its one location replaced by 300 extents, each the whole
// picture again: data that adds up to far more than the file.
QByteArray extentsPastTheFile(const test::HevcPicture& tile) {
    const auto iloc = [&](quint32 at) {
        QByteArray extents;
        for (int i = 0; i < 300; ++i) {
            extents += be32(at) + be32(quint32(tile.data.size()));
        }
        return test::heifFullBox("iloc", 1, 0,
                                 be16(0x4400) + be16(1) + be16(1) + be16(0) + be16(0) + be16(300) + extents);
    };
    const QByteArray made = replacingInMeta(test::heicOf(tile, {256, 256}), "iloc", iloc(0));
    return replacingInMeta(made, "iloc", iloc(quint32(made.indexOf("mdat") + 4)));
}

// A 10-bit 4:4:4 picture of 8192 × 8192 without alpha: four times the pixels of an 8-bit 4:2:0 one to hold.
QByteArray tenBit444Picture() {
    test::HeifItems items;
    return items.file(items.picture(test::tenBit444HevcPicture(), {8192, 8192}));
}

// A 2048 × 2048 grid of the picture `tile` (1024 × 1024) in a first meta box, and a 12 × 12 grid of it on
// 8192 × 8192 in a second one, which libheif decodes.
QByteArray aSecondMetaBox(const test::HevcPicture& tile) {
    test::HeifItems shown;
    const quint32 small =
        shown.grid(2, 2, QList<quint32>(4, shown.picture(tile, {1024, 1024})), {2048, 2048});
    test::HeifItems decoded;
    const quint32 picture = decoded.picture(tile, {1024, 1024});
    return decoded.fileAfter(shown, small, decoded.grid(12, 12, QList<quint32>(144, picture), {8192, 8192}));
}

// A grid of one tile, the picture `tile` (declaring 256 × 256), that names the tile or the grid twice in one
// of the meta box's tables.
QByteArray namingTwice(const test::HevcPicture& tile, test::HeifItems::Twice what) {
    test::HeifItems items;
    const quint32 picture = items.picture(tile, {256, 256});
    const quint32 grid = items.grid(1, 1, {picture}, {256, 256});
    items.nameTwice(what == test::HeifItems::Twice::reference ? grid : picture, what);
    return items.file(grid);
}

}  // namespace

// A phone's photo: stored as the sensor took it, shown turned or mirrored as its irot and imir say, with its
// alpha channel when it has one, recognised by its content whatever it is called.
TEST(ImageFileHeif, ReadsThePhotoAsItIsShown) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        QSize size;
        int orientation;
        bool alpha;
    } cases[] = {
        {"as-stored.heic", {64, 48}, 1, false},   {"mirrored.heic", {64, 48}, 2, false},
        {"upside-down.heif", {64, 48}, 3, false}, {"turned-right.HEIC", {48, 64}, 6, false},
        {"turned-left.heic", {48, 64}, 8, false}, {"with-alpha.heic", {64, 64}, 6, true},
        {"named.jpg", {64, 48}, 6, false},        {"odd-size.heic", {33, 17}, 1, false},
    };
    for (const auto& c : cases) {
        const QByteArray heic = test::heicFile(quarters(c.size, c.alpha), c.orientation);
        ASSERT_FALSE(heic.isEmpty()) << c.name;
        const auto picture = ImageFile::read(writeFile(dir, c.name, heic));
        ASSERT_TRUE(picture) << c.name;
        EXPECT_EQ(picture->image.size(), c.size) << c.name;
        EXPECT_EQ(picture->image.hasAlphaChannel(), c.alpha) << c.name;
        EXPECT_EQ(picture->points, QSizeF(c.size)) << c.name;
        expectQuarters(picture->image, c.alpha, c.name);
    }
}

// A 12-megapixel photo taken upright (stored 4032 × 3024 and turned by irot), the size phones save: upright,
// and at a reduced size where the whole would not fit the reader's allocation limit, like a JPEG.
TEST(ImageFileHeif, APhonePhotoIsUprightAndReducedLikeAJpeg) {
    QTemporaryDir dir;
    const QString path = writeFile(dir, "IMG_0001.HEIC", test::heicFile(quarters({3024, 4032}), 6));
    const struct {
        int limitMb;
        QSize pixels;
    } cases[] = {{256, {3024, 4032}}, {16, {1512, 2016}}};
    for (const auto& c : cases) {
        const test::AllocationLimit limit(c.limitMb);
        const auto picture = ImageFile::read(path);
        ASSERT_TRUE(picture) << c.limitMb;
        EXPECT_EQ(picture->image.size(), c.pixels) << c.limitMb;
        EXPECT_EQ(picture->points, QSizeF(3024, 4032)) << c.limitMb;
        expectQuarters(picture->image, false, std::to_string(c.limitMb) + " MB");
    }
}

TEST(ImageFileHeif, RefusesAPhotoCutShortDamagedOrTooLarge) {
    QTemporaryDir dir;
    const QByteArray heic = test::heicFile(quarters({64, 48}), 6);
    ASSERT_FALSE(heic.isEmpty());
    const qsizetype data = heic.lastIndexOf("mdat");
    ASSERT_GT(data, 0);
    QByteArray scrambled = heic;
    for (qsizetype i = data + 8; i < scrambled.size(); ++i) {
        scrambled[i] = char(i * 31);
    }
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"header-only.heic", heic.left(40)},
        {"cut-in-meta.heic", heic.left(data / 2)},
        {"cut-in-data.heic", heic.left(data + 8 + (heic.size() - data - 8) / 2)},
        {"no-data.heic", heic.left(data + 8)},
        {"scrambled.heic", scrambled},
        {"too-large.heic", declaring(heic, {20000, 20000})},
        {"ftyp-only.heic", QByteArray("\0\0\0\x18"
                                      "ftypheic\0\0\0\0mif1heic",
                                      24)},
        {"text.heic", "not a photo"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ImageFile::read(writeFile(dir, c.name, c.bytes))) << c.name;
    }
    // A JPEG called .heic is read as what it is.
    const auto jpeg = ImageFile::read(writeFile(dir, "photo.heic", encoded(quarters({40, 30}), "JPEG")));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->image.size(), QSize(40, 30));
}

// The pictures behind a HEIF photo are decoded at the size their own code gives and laid out on the canvas
// the grid or overlay gives, and a derived image decodes what it is made of whole, each time it lays it out,
// at any depth: all of it may be far larger than the file declares, and a file of a few KB could take
// gigabytes and half a minute. Such a file is refused before it is decoded; photos as phones save them (a
// grid of tiles, or one picture, turned) and other derived images of their size are read. Each runs apart,
// so a decoder that fills the memory fails the test instead of ending it.
TEST(ImageFileHeif, RefusesPicturesMadeLargerThanTheyDeclare) {
    QTemporaryDir dir;
    const test::HevcPicture tile = test::hevcPictureOf(test::heicFile(quarters({256, 256})));
    const test::HevcPicture huge = test::hugeHevcPicture();
    const test::HevcPicture largeTile = test::hevcPictureOf(test::heicFile(quarters({1024, 1024})));
    ASSERT_FALSE(tile.data.isEmpty());
    ASSERT_FALSE(huge.data.isEmpty());
    ASSERT_FALSE(largeTile.data.isEmpty());
    // Two tiles side by side (512 × 256) in a grid, shown turned a quarter, as phones save a photo taken
    // upright; or under an identity that turns them.
    const auto turnedGrid = [&](bool underIdentity) {
        test::HeifItems items;
        const quint32 picture = items.picture(tile, {256, 256});
        quint32 shown = items.grid(1, 2, {picture, picture}, {512, 256});
        if (underIdentity) {
            shown = items.identity(shown, {512, 256});
        }
        items.turn(shown, 1);
        return items.file(shown);
    };
    const auto overlay = [&](bool wide) {
        test::HeifItems items;
        const quint32 picture = items.picture(tile, {256, 256});
        return items.file(
            items.overlay({{picture, {0, 0}}, {picture, {256, 0}}}, {512, 256}, {512, 256}, wide));
    };
    const auto madeOfItself = [] {
        test::HeifItems items;
        return items.file(items.grid(1, 1, {1}, {512, 512}));
    };
    const test::HevcPicture tenBit = test::tenBit444HevcPicture();
    const test::HevcPicture tenBitAlpha = test::tenBitAlphaHevcPicture();
    ASSERT_FALSE(tenBit.data.isEmpty());
    ASSERT_FALSE(tenBitAlpha.data.isEmpty());
    const auto tenBitWithAlpha = [&] {
        test::HeifItems items;
        const quint32 picture = items.picture(tenBit, {8192, 8192});
        items.giveAlpha(picture, items.picture(tenBitAlpha, {8192, 8192}));
        return items.file(picture);
    };
    const struct {
        const char* name;
        QByteArray bytes;
        QSize reads;  // invalid: refused
    } cases[] = {
        {"2 × 2 tiles", test::heicGrid(tile, {256, 256}, 2, 2, {512, 512}), {512, 512}},
        {"2 × 3 tiles, the last cropped", test::heicGrid(tile, {256, 256}, 2, 3, {700, 500}), {700, 500}},
        {"one picture", test::heicOf(tile, {256, 256}), {256, 256}},
        {"one picture turned a quarter", test::heicFile(quarters({320, 640}), 6), {320, 640}},
        {"an AV1 picture", test::avifFile(quarters({320, 200})), {320, 200}},
        {"an AV1 picture declaring 64 × 64 over 320 × 200",
         declaring(test::avifFile(quarters({320, 200})), {64, 64}),
         {}},
        {"a tile declaring 512 × 512 over 16000 × 16000",
         test::heicGrid(huge, {512, 512}, 1, 1, {512, 512}),
         {}},
        {"4 × 4 tiles declaring 512 × 512 over 16000 × 16000",
         test::heicGrid(huge, {512, 512}, 4, 4, {2048, 2048}),
         {}},
        {"a picture declaring 100 × 100 over 16000 × 16000", test::heicOf(huge, {100, 100}), {}},
        {"tiles declaring 64 × 64 over 256 × 256", test::heicGrid(tile, {64, 64}, 2, 2, {128, 128}), {}},
        {"a 512 × 512 grid laid out on 20000 × 20000",
         test::heicGrid(tile, {256, 256}, 2, 2, {512, 512}, {20000, 20000}),
         {}},
        {"12 × 12 tiles of 1024 × 1024 under an 8192 × 8192 canvas",
         test::heicGrid(largeTile, {1024, 1024}, 12, 12, {8192, 8192}),
         {}},
        {"a grid turned a quarter", turnedGrid(false), {256, 512}},
        {"an identity turning a grid", turnedGrid(true), {256, 512}},
        {"an overlay with 16-bit fields", overlay(false), {512, 256}},
        {"an overlay with 32-bit fields", overlay(true), {512, 256}},
        {"a 512 × 512 grid whose tile is a 16384 × 16384 grid",
         test::heicHiding(test::Hidden::gridInAGrid, largeTile),
         {}},
        {"an identity declaring 512 × 512 over a 16384 × 16384 grid",
         test::heicHiding(test::Hidden::gridUnderAnIdentity, largeTile),
         {}},
        {"a 16-bit overlay declaring 512 × 512 over a 16384 × 16384 grid",
         test::heicHiding(test::Hidden::gridInAnOverlay, largeTile),
         {}},
        {"a 32-bit overlay declaring 512 × 512 over a 23000 × 23000 canvas",
         test::heicHiding(test::Hidden::wideOverlayCanvas, largeTile),
         {}},
        {"a grid made of itself", madeOfItself(), {}},
        {"a grid of one tile",
         test::heicHidingGrid(tile, {512, 512}, [](test::HeifItems&, quint32) {}),
         {512, 512}},
        {"a 10-bit 4:4:4 8192 × 8192 picture with a 10-bit alpha channel", tenBitWithAlpha(), {}},
        {"8 × 8 tiles of 1024 × 1024 on 8192 × 8192",
         test::heicGrid(largeTile, {1024, 1024}, 8, 8, {8192, 8192}),
         {4096, 4096}},
        {"a 10-bit 4:4:4 8192 × 8192 picture", tenBit444Picture(), {}},
        {"a 2048 × 2048 grid, then 12 × 12 tiles of 1024 × 1024 in a second meta box",
         aSecondMetaBox(largeTile),
         {}},
    };
    // The reader's own limits refuse much of what the guard lets through by mistake: the guard's verdict is
    // checked beside the reader's.
    const auto check = [&](const std::string& name, const QByteArray& bytes, QSize reads) {
        const QString path = writeFile(dir, QString::fromStdString(name) + ".heic", bytes);
        constexpr int kGuardPasses = 4;
        const test::ChildRun run = test::runInChild([&] {
            const auto picture = ImageFile::read(path);
            const int guard = heif::oversizedPicture(bytes, ImageFile::kMaxWholePixels) ? 0 : kGuardPasses;
            return guard + (!picture ? 0 : picture->image.size() == reads ? 1 : 2);
        });
        EXPECT_TRUE(run.finished) << name;
        EXPECT_EQ(run.value & ~kGuardPasses, reads.isValid() ? 1 : 0) << name;
        EXPECT_EQ(run.value & kGuardPasses, reads.isValid() ? kGuardPasses : 0) << name << ": the guard";
        // The decoded picture comes back: a 4096 × 4096 one is 64 MB.
        EXPECT_LT(run.grownBytes, (reads.isValid() ? 96 : 64) << 20) << name;
        EXPECT_LT(run.childrenPeakBytes, 1LL << 30) << name;
    };
    for (const auto& c : cases) {
        check(c.name, c.bytes, c.reads);
    }
    for (const NamedFile& named : namedTwice(tile)) {
        check(named.name, named.bytes, {});
    }
}

// Qt's WebP reader decodes only whole, and a camera's 48 megapixels are more than the image reader may
// allocate for one picture (lowered here, so that small files stand for one): read at the reduced size a JPEG
// of the same size is, with its colours and alpha.
TEST(ImageFile, AWebpTooLargeToDecodeWholeIsReadSmallerLikeAJpeg) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        QImage picture;
        int quality;
        int limitMb;
        QSize pixels;
    } cases[] = {
        {"lossy.webp", quarters({1600, 1200}), 90, 2, {800, 600}},
        {"lossless.webp", quarters({1600, 1200}), 100, 2, {800, 600}},
        {"alpha.webp", quarters({1200, 1200}, true), 100, 2, {600, 600}},
        {"odd.webp", quarters({1201, 601}), 90, 1, {601, 301}},
        {"fits.webp", quarters({400, 300}), 90, 2, {400, 300}},
    };
    for (const auto& c : cases) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(c.picture.save(&buffer, "WEBP", c.quality)) << c.name;
        const test::AllocationLimit limit(c.limitMb);
        const auto picture = ImageFile::read(writeFile(dir, c.name, bytes));
        ASSERT_TRUE(picture) << c.name;
        EXPECT_EQ(picture->image.size(), c.pixels) << c.name;
        EXPECT_EQ(picture->points, QSizeF(c.picture.size())) << c.name;
        EXPECT_EQ(picture->image.hasAlphaChannel(), c.picture.hasAlphaChannel()) << c.name;
        expectQuarters(picture->image, c.picture.hasAlphaChannel(), c.name);
    }
}

// libwebp holds a lossless picture, and the alpha channel of a lossy one, whole whatever size it is scaled
// to, and libjpeg a progressive picture's coefficients: a file of a few bytes could take gigabytes. One too
// large to decode whole is refused before it is decoded, by its content whatever it is called; one that is
// not is read at the reduced size. Each runs apart, so that a decoder that fills the memory fails the test
// instead of ending it.
TEST(ImageFile, APictureItsDecoderHoldsWholeIsRefusedWhenTooLarge) {
    QTemporaryDir dir;
    QFile lossyAlpha(QStringLiteral(ORVIK_SOURCE_DIR "/tests/support/pictures/flat-alpha-8200.webp"));
    ASSERT_TRUE(lossyAlpha.open(QIODevice::ReadOnly));
    const QImage photo = test::noisePhoto();
    const struct {
        const char* name;
        QByteArray bytes;
        int limitMb;
        QSize reads;  // invalid: refused
    } cases[] = {
        // Not 16384 × 16384 (bench_heif_bomb lossless-webp): libwebp could not allocate it within the
        // gigabyte the child may grow by, and would refuse it whatever is checked before.
        {"flat-12000.jpg", test::flatLosslessWebp({12000, 12000}), 2, {}},
        {"flat-2048.webp", test::flatLosslessWebp({2048, 2048}), 2, {512, 512}},
        {"lossy with alpha, 8200 × 8200.webp", lossyAlpha.readAll(), 2, {}},
        {"progressive, declaring 30000 × 30000.jpg", test::progressiveJpeg(photo, {30000, 30000}), 256, {}},
        {"progressive.jpg", test::progressiveJpeg(photo), 256, photo.size()},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.bytes.isEmpty()) << c.name;
        const QString path = writeFile(dir, c.name, c.bytes);
        // Room for what a decoder in this process would take (libjpeg: 2.7 GB for that progressive picture),
        // so that the memory shows instead of an allocation failing.
        const test::ChildRun run = test::runInChild(
            [&] {
                const test::AllocationLimit limit(c.limitMb);
                const auto picture = ImageFile::read(path);
                return !picture ? 0 : picture->image.size() == c.reads ? 1 : 2;
            },
            test::kHang, 4LL << 30);
        EXPECT_TRUE(run.finished) << c.name;
        EXPECT_EQ(run.value, c.reads.isValid() ? 1 : 0) << c.name;
        EXPECT_LT(run.grownBytes, 64 << 20) << c.name;
        EXPECT_LT(run.childrenPeakBytes, 1LL << 30) << c.name;
    }
}

namespace {

// The gzip file of `data` in one stored (uncompressed) deflate block.
QByteArray gzipped(const QByteArray& data) {
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    const auto le = [](quint32 value, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i) {
            out += char(value >> (8 * i));
        }
        return out;
    };
    return QByteArray("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + char(1) + le(quint32(data.size()), 2) +
           le(quint32(~data.size()) & 0xFFFF, 2) + data + le(~crc, 4) + le(quint32(data.size()), 4);
}

}  // namespace

// An SVG is a drawing made of text, not a photo, and its <image> elements read other pictures off the disk
// into ours (the avatar, the preview, the upload): refused by its content, whatever it is called. The picture
// it points at is read as itself.
TEST(ImageFile, RefusesAnSvgWhateverItIsCalled) {
    QTemporaryDir dir;
    const QString secret = writeFile(dir, "secret.png", encoded(quarters({64, 48}), "PNG"));
    const QByteArray drawing =
        QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="48">)"
                       R"(<image href="file://%1" width="64" height="48"/></svg>)")
            .arg(secret)
            .toUtf8();
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"drawing.svg", drawing},
        {"photo.png", drawing},
        {"photo.jpg", R"(<?xml version="1.0" encoding="UTF-8"?>)"
                      "\n" +
                          drawing},
        {"filled.heic", R"(<svg xmlns="http://www.w3.org/2000/svg" width="640" height="480">)"
                        R"(<rect width="640" height="480" fill="red"/></svg>)"},
        {"packed.png", gzipped(drawing)},
        {"packed.svgz", gzipped(drawing)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ImageFile::read(writeFile(dir, c.name, c.bytes))) << c.name;
    }
    const auto own = ImageFile::read(secret);
    ASSERT_TRUE(own);
    expectQuarters(own->image, false, "secret.png");
}

// A photo still being copied or synced ends early; its decoder would fill the rest (libjpeg with grey) and
// give a picture that is not the photo.
TEST(ImageFile, RefusesAJpegOrPngCutShort) {
    QTemporaryDir dir;
    const QImage photo = test::noisePhoto();
    const QByteArray jpg = encoded(photo, "JPEG");
    const QByteArray png = encoded(photo, "PNG");
    const QByteArray progressive = test::progressiveJpeg(photo);
    ASSERT_GT(jpg.size(), 40 * 1024);
    const struct {
        const char* name;
        QByteArray bytes;
        bool reads;
    } cases[] = {
        {"whole.jpg", jpg, true},
        {"progressive.jpg", progressive, true},
        {"trailing-bytes.jpg", jpg + QByteArray(100, '\0'), true},
        {"whole.png", png, true},
        {"cut-at-20k.jpg", jpg.left(20 * 1024), false},
        {"cut-before-eoi.jpg", jpg.left(jpg.size() - 2), false},
        {"progressive-cut.jpg", progressive.left(progressive.size() * 2 / 3), false},
        {"cut-in-header.jpg", jpg.left(100), false},
        {"cut-at-20k.png", png.left(20 * 1024), false},
        {"no-iend.png", png.left(png.size() - 12), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImageFile::read(writeFile(dir, c.name, c.bytes)).has_value(), c.reads) << c.name;
    }
}

// The guard reads a file as libheif will decode it. A file that names its items twice (a second iinf, infe
// or idat, iloc boxes again and again) would be checked as one file and decoded as another, so it is refused;
// limits hold whatever item the check begins with; the work and memory of the check follow the file's size.
// Beside them, photos as writers save them are let through. Each runs apart: a guard that fills the memory
// fails the row instead of ending the tests.
TEST(ImageFileHeif, TheGuardReadsTheFileAsTheDecoderWill) {
    const test::HevcPicture tile = test::hevcPictureOf(test::heicFile(quarters({256, 256})));
    const test::HevcPicture padded = test::hevcPictureOf(test::heicFile(quarters({250, 250})));
    const test::HevcPicture largeTile = test::hevcPictureOf(test::heicFile(quarters({1024, 1024})));
    ASSERT_FALSE(tile.data.isEmpty());
    ASSERT_FALSE(padded.data.isEmpty());
    ASSERT_FALSE(largeTile.data.isEmpty());
    // Two tiles side by side, each with the same alpha channel: a 4096 × 4096 grid decoded with each tile.
    const auto sharedAlpha = [&] {
        test::HeifItems items;
        const quint32 picture = items.picture(largeTile, {1024, 1024});
        const quint32 alpha = items.grid(4, 4, QList<quint32>(16, picture), {4096, 4096});
        QList<quint32> tiles;
        for (int i = 0; i < 4; ++i) {
            tiles << items.picture(tile, {256, 256});
            items.giveAlpha(tiles.last(), alpha);
        }
        return items.file(items.grid(2, 2, tiles, {512, 512}));
    };
    const auto withAlpha = [&] {
        test::HeifItems items;
        const quint32 picture = items.picture(tile, {256, 256});
        items.giveAlpha(picture, items.picture(tile, {256, 256}));
        return items.file(picture);
    };
    // A 4096 × 4096 grid whose four tiles are each a 4096 × 4096 grid of 1024 × 1024 pictures.
    const auto gridOfGrids = [&] {
        test::HeifItems items;
        const quint32 picture = items.picture(largeTile, {1024, 1024});
        const quint32 inner = items.grid(4, 4, QList<quint32>(16, picture), {4096, 4096});
        return items.file(items.grid(2, 2, QList<quint32>(4, inner), {4096, 4096}));
    };
    const auto identityOverLarger = [&] {
        test::HeifItems items;
        const quint32 picture = items.picture(largeTile, {1024, 1024});
        const quint32 grid = items.grid(4, 4, QList<quint32>(16, picture), {4096, 4096});
        return items.file(items.identity(grid, {512, 512}));
    };
    // A photo cut short while it was copied, its picture's data running past the end: the rest lies just
    // past it in memory, so that a guard that reads on finds a picture.
    const QByteArray whole = test::heicOf(tile, {256, 256});
    const QByteArray cutShort = QByteArray::fromRawData(whole.constData(), whole.size() - 100);
    // The picture's one location replaced by 65535 extents whose fields take no bytes, each the whole
    // picture again.
    const auto zeroWidthExtents = [&] {
        const QByteArray file = test::heicOf(tile, {256, 256});
        const auto iloc = [](quint32 base) {
            return test::heifFullBox(
                "iloc", 1, 0,
                be16(0x0040) + be16(1) + be16(1) + be16(0) + be16(0) + be32(base) + be16(0xFFFF));
        };
        const QByteArray made = replacingInMeta(file, "iloc", iloc(0));
        return replacingInMeta(made, "iloc", iloc(quint32(made.indexOf("mdat") + 4)));
    };
    const struct {
        const char* name;
        QByteArray bytes;
        bool passes;
    } cases[] = {
        {"2 × 2 tiles", test::heicGrid(tile, {256, 256}, 2, 2, {512, 512}), true},
        {"tiles coded at whole blocks past their size", test::heicGrid(padded, {250, 250}, 2, 2, {500, 500}),
         true},
        {"a picture with its alpha channel", withAlpha(), true},
        {"8 × 8 tiles of 1024 × 1024 on 8192 × 8192",
         test::heicGrid(largeTile, {1024, 1024}, 8, 8, {8192, 8192}), true},
        {"a chain of 7 identities", test::heicIdentityChain(tile, 7), true},
        {"a grid laid out larger than it declares",
         test::heicHidingGrid(tile, {24576, 24576}, [](test::HeifItems&, quint32) {}), false},
        {"65535 extents of no width", zeroWidthExtents(), false},
        {"4 tiles sharing a 4096 × 4096 alpha channel", sharedAlpha(), false},
        {"a 4096 × 4096 grid of four 4096 × 4096 grids", gridOfGrids(), false},
        {"an identity declaring 512 × 512 over 4096 × 4096", identityOverLarger(), false},
        {"data past the end of the file", cutShort, false},
        {"300 extents, each the whole picture", extentsPastTheFile(tile), false},
        {"a 10-bit 4:4:4 8192 × 8192 picture", tenBit444Picture(), false},
        {"an item in the idat and in the file", namingTwice(tile, test::HeifItems::Twice::location), false},
        {"an item associated twice", namingTwice(tile, test::HeifItems::Twice::association), false},
        {"a grid's tiles referenced twice", namingTwice(tile, test::HeifItems::Twice::reference), false},
        {"a 2048 × 2048 grid, then 12 × 12 tiles of 1024 × 1024 in a second meta box",
         aSecondMetaBox(largeTile), false},
    };
    const auto check = [](const std::string& name, const QByteArray& bytes, bool passes) {
        constexpr int kRuns = 20;
        ASSERT_FALSE(bytes.isEmpty()) << name;
        const test::ChildRun run = test::runInChild([&] {
            // Each time with another hash seed, as each run of the program has.
            int passed = 0;
            for (int i = 0; i < kRuns; ++i) {
                QHashSeed::resetRandomGlobalSeed();
                passed += heif::oversizedPicture(bytes, ImageFile::kMaxWholePixels) ? 0 : 1;
            }
            return passed;
        });
        EXPECT_TRUE(run.finished) << name;
        EXPECT_EQ(run.value, passes ? kRuns : 0) << name;
        EXPECT_LT(run.grownBytes, 64 << 20) << name;
    };
    for (const auto& c : cases) {
        check(c.name, c.bytes, c.passes);
    }
    for (const NamedFile& named : namedTwice(tile)) {
        check(named.name, named.bytes, false);
    }
}
