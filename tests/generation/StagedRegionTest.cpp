/*
 * Checks that a region of a picture written by StagedRegion::write comes back through
 * StagedRegion::read pixel for pixel, and that damaged files, mismatched regions and unsuitable
 * input are refused. A fixture writes a fixed noisy picture into its own temporary folder; the
 * tests then read crops of it, or replace the file's bytes first. Expected crops are built by a
 * plain pixel copy that doesn't use StagedRegion, so the two results are independent. Stored
 * regions and crops are both given in the picture's coordinates.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <random>

#include "generation/StagedRegion.h"

using namespace orvik;

namespace {

// Bytes that no compressor shortens much, with a run of transparent rows and columns as keyed frames have.
QImage stagedRegionPicture() {
    QImage picture(300, 200, QImage::Format_RGBA8888_Premultiplied);
    // A fixed seed gives the same picture on every call and every run.
    std::mt19937 random(7);
    for (int y = 0; y < picture.height(); ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            const bool clear = y < 20 || x < 30;
            for (int c = 0; c < 4; ++c) {
                // The four bytes are drawn independently, so a colour may exceed its alpha; a
                // detour through another pixel format could alter such a pixel.
                row[4 * x + c] = clear ? 0 : uchar(random());
            }
        }
    }
    return picture;
}

// What a crop of the picture holds when only `stored` of it was kept: transparent black elsewhere.
QImage stagedRegionExpected(const QImage& picture, const QRect& stored, const QRect& crop) {
    QImage expected(crop.size(), QImage::Format_RGBA8888_Premultiplied);
    expected.fill(Qt::transparent);
    // QRect's bottom() and right() are the last row and column inside, hence <=: the crop (10,
    // 184, 250, 1) has top and bottom 184 and gives one row.
    for (int y = crop.top(); y <= crop.bottom(); ++y) {
        for (int x = crop.left(); x <= crop.right(); ++x) {
            // A null region contains no point, so the whole crop stays transparent. The test also
            // keeps the copy from reading outside the picture when a crop reaches further.
            if (stored.contains(x, y)) {
                std::memcpy(expected.scanLine(y - crop.top()) + 4 * (x - crop.left()),
                            picture.constScanLine(y) + 4 * x, 4);
            }
        }
    }
    return expected;
}

QByteArray stagedRegionBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper, not the calling test. The file is closed on return, so
// a following read sees all the bytes.
void stagedRegionReplace(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
}

// The picture with `stored` of it written to a file in a folder of its own.
struct StagedRegionFile {
    // The tests unpack these members by position, and `file` is initialised from `dir`, so their
    // order matters.
    QImage picture = stagedRegionPicture();
    QTemporaryDir dir;
    QString file = dir.filePath("frame.keyed");
    QRect stored;

    explicit StagedRegionFile(const QRect& region) : stored(region) {
        EXPECT_TRUE(StagedRegion::write(file, picture, stored));
    }
};

}  // namespace

TEST(StagedRegion, EveryCropComesBackExactlyAndTransparentWhereNothingWasStored) {
    const StagedRegionFile staged(QRect(10, 5, 250, 180));
    const auto& [picture, dir, file, stored] = staged;
    // Raw pixels would take 180000 bytes. The noise hardly shrinks, but 15 clear rows and 20 clear
    // columns lie in the region: 7050 pixels, or 28200 bytes, to save on.
    EXPECT_LT(stagedRegionBytes(file).size(), 4 * 250 * 180);
    // The stored region ends at column 259 and row 184, so the crop at columns 259 and 260 is half
    // stored, and the one starting at column 270 misses it.
    const struct {
        const char* what;
        QRect crop;
    } cases[] = {
        {"the stored region itself", stored},
        {"inside it", QRect(40, 30, 101, 77)},
        {"reaching past every side", QRect(0, 0, 300, 200)},
        {"one column at its right edge and beyond", QRect(259, 0, 2, 200)},
        {"one row at its foot", QRect(10, 184, 250, 1)},
        {"beside it", QRect(270, 10, 20, 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QImage> cut = StagedRegion::read(file, stored, c.crop);
        ASSERT_TRUE(cut.has_value());
        EXPECT_EQ(*cut, stagedRegionExpected(picture, stored, c.crop));
    }
    // A frame that kept nothing has no file: every crop of it is transparent.
    EXPECT_EQ(StagedRegion::read(dir.filePath("none"), QRect(), QRect(0, 0, 8, 8)),
              stagedRegionExpected(picture, QRect(), QRect(0, 0, 8, 8)));
}

TEST(StagedRegion, AFileThatIsNotTheStoredRegionWholeIsRefused) {
    const StagedRegionFile staged(QRect(0, 0, 300, 200));
    const auto& [picture, dir, file, stored] = staged;
    const QByteArray whole = stagedRegionBytes(file);
    ASSERT_TRUE(StagedRegion::read(file, stored, stored).has_value());
    const struct {
        const char* what;
        QByteArray bytes;
        // The region the reader is told the file holds; the last three cases leave the bytes
        // intact and change only this.
        QRect asStored;
    } cases[] = {
        {"cut short by half", whole.left(whole.size() / 2), stored},
        {"its last byte missing", whole.chopped(1), stored},
        {"a byte after it", whole + QByteArray(1, '\0'), stored},
        {"a second copy after it", whole + whole, stored},
        {"empty", QByteArray(), stored},
        {"read as a region one row taller", whole, QRect(0, 0, 300, 201)},
        {"read as a region one row shorter", whole, QRect(0, 0, 300, 199)},
        {"read as a region one column narrower", whole, QRect(0, 0, 299, 200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the whole file, so none builds on the one before.
        stagedRegionReplace(file, c.bytes);
        EXPECT_FALSE(StagedRegion::read(file, c.asStored, QRect(0, 0, 300, 200)).has_value());
    }
    EXPECT_FALSE(StagedRegion::read(dir.filePath("missing"), stored, stored).has_value());
}

TEST(StagedRegion, WritesOnlyARegionInsideAPremultipliedPicture) {
    const QImage picture = stagedRegionPicture();
    QTemporaryDir dir;
    // Columns 250 to 300 are asked for, one more than the picture's last, 299.
    EXPECT_FALSE(StagedRegion::write(dir.filePath("a"), picture, QRect(250, 0, 51, 10)));
    EXPECT_FALSE(StagedRegion::write(dir.filePath("b"), picture, QRect()));
    EXPECT_FALSE(StagedRegion::write(dir.filePath("c"), picture.convertToFormat(QImage::Format_ARGB32),
                                     QRect(0, 0, 10, 10)));
    EXPECT_FALSE(StagedRegion::write(dir.filePath("no/such/folder"), picture, QRect(0, 0, 10, 10)));
    // A refused write leaves nothing behind, neither a partial file nor a created folder.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}
