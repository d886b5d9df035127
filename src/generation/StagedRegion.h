#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <optional>

namespace orvik::StagedRegion {

// A rectangle of a premultiplied RGBA picture kept in a file until it is needed again, its bytes exactly as
// they were. The rows are compressed as they are read from the picture, and read back one row at a time:
// neither side holds a copy of the whole rectangle. Fast compression is chosen over small files: a bake
// stores every keyed frame of its clips this way, and they are read once.

// Writes `region` of `bitmap` (Format_RGBA8888_Premultiplied, the region inside it) to `file`; false when
// the region is empty or outside the picture, or the file cannot be written in full.
bool write(const QString& file, const QImage& bitmap, const QRect& region);

// The part of the picture under `crop` (in the picture's coordinates) from a file that `write` stored
// `stored` of: transparent black wherever nothing was stored. None when the file does not hold a region of
// that size, is cut short or carries anything after it.
std::optional<QImage> read(const QString& file, const QRect& stored, const QRect& crop);

}  // namespace orvik::StagedRegion
