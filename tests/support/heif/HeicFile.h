#pragma once

#include <QByteArray>
#include <QImage>

namespace orvik::test {

// A HEIC file made at test time with libheif's own HEVC encoder (x265), so no photo is checked in. `upright`
// is the picture as it should be shown; it is stored transformed the other way and the file's irot and imir
// say how to show it, as a phone stores a photo taken upright: `orientation` in EXIF numbering (1 as stored,
// 2 mirrored, 3 turned 180 degrees, 6 turned 90 degrees clockwise, 8 turned 90 degrees anticlockwise).
// With an alpha channel when `upright` has one. Empty when the file could not be made.
QByteArray heicFile(const QImage& upright, int orientation = 1);

}  // namespace orvik::test
