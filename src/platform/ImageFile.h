#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <optional>

namespace orvik {

// Local picture files as the image tools read them: decoded by their content, whatever their name says, and
// turned upright by their EXIF orientation.
namespace ImageFile {

// Larger files are refused unread.
inline constexpr qint64 kMaxFileBytes = qint64(100) << 20;
// What a picture that declares no density counts as (typographic points: one pixel per point).
inline constexpr double kDefaultDpi = 72;

struct Picture {
    QImage image;
    // The size in points (1/72 inch) at the density the file declares.
    QSizeF points;
};

// Nothing for a path that is no regular file, a file over kMaxFileBytes, or one no decoder of ours reads.
std::optional<Picture> read(const QString& path);

// The density (dots per inch across, down) that a PNG (pHYs in metres) or JPEG (JFIF, else EXIF) declares
// for its stored pixels; none when it declares none.
std::optional<QPointF> declaredDpi(const QByteArray& bytes);

}  // namespace ImageFile
}  // namespace orvik
