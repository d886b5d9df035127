#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <optional>

namespace orvik {

// Local picture files as the image tools read them: decoded by their content, whatever their name says, and
// turned upright by their EXIF orientation (a HEIF photo's by its own irot and imir).
namespace ImageFile {

// Larger files are refused unread.
inline constexpr qint64 kMaxFileBytes = qint64(100) << 20;
// The most pixels a picture is decoded with (a 4096 × 4096 square): every use of a photo here is smaller, and
// a camera's 40 or 100 megapixels would not fit the image reader's allocation limit.
inline constexpr qint64 kMaxDecodedPixels = qint64(4096) * 4096;
// A HEIF photo, and a lossless WebP picture or one with alpha, is decoded whole before it is scaled down, so
// one of more pixels (an 8192 × 8192 square; phones save at most 48 megapixels) is refused undecoded.
inline constexpr qint64 kMaxWholePixels = qint64(8192) * 8192;
// What a picture that declares no density counts as (typographic points: one pixel per point).
inline constexpr double kDefaultDpi = 72;

struct Picture {
    // At most kMaxDecodedPixels, and within the image reader's allocation limit: a larger picture is decoded
    // at a reduced size with its aspect ratio.
    QImage image;
    // The size in points (1/72 inch) of the whole picture as stored, at the density the file declares.
    QSizeF points;
};

// Nothing for a path that is no regular file, a file over kMaxFileBytes, or one no decoder of ours reads
// (also one that cannot be decoded within the allocation limit even at a reduced size, a JPEG or PNG whose
// data ends before the picture does, an SVG drawing whatever it is called, a HEIF photo whose coded pictures
// are larger than it declares, a lossless WebP picture or one with alpha of more than kMaxWholePixels, and a
// HEIF photo or a WebP picture too large to decode whole when its decoder module cannot be loaded).
std::optional<Picture> read(const QString& path);

// The size `stored` is decoded at: unchanged when it fits `maxPixels`, else the largest of 7/8, 6/8 ... 1/8
// of it that fits (the JPEG decoder's own steps), else scaled to fit; never up, each side at least 1.
QSize decodeSize(QSize stored, qint64 maxPixels);

// The density (dots per inch across, down) that a PNG (pHYs in metres) or JPEG (JFIF, else EXIF) declares
// for its stored pixels; none when it declares none.
std::optional<QPointF> declaredDpi(const QByteArray& bytes);

}  // namespace ImageFile
}  // namespace orvik
