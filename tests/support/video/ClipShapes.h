#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <ostream>

#include "support/video/VideoClipBuilder.h"

namespace orvik::test {

// Clip sizes as video services and phones deliver them, for the tables that run the reader and the bake over
// them: widths that are and are not a multiple of 16 (200, 360 and 1080 pixels are not), small, odd, portrait
// and landscape, 1080p, and stored turned with a display rotation. The clips are 4:2:0 MPEG-4 like a
// download, except the odd sizes, which 4:2:0 cannot hold: those are lossless RGB.
struct ClipShape {
    const char* name;
    QSize upright;  // the picture as shown
    int rotation;   // clockwise degrees a player turns the stored picture
    int frames;     // at 12 a second; few for the large ones
};

inline const QList<ClipShape>& clipShapes() {
    static const QList<ClipShape> shapes{
        {"tiny_24x16", {24, 16}, 0, 3},
        {"small_64x48", {64, 48}, 0, 3},
        {"odd_201x151", {201, 151}, 0, 3},
        {"odd_portrait_151x201_turned_90", {151, 201}, 90, 3},
        {"square_200x200", {200, 200}, 0, 3},
        {"square_320x320", {320, 320}, 0, 3},
        {"portrait_360x480", {360, 480}, 0, 3},
        {"portrait_360x640", {360, 640}, 0, 3},
        {"landscape_640x360", {640, 360}, 0, 3},
        {"portrait_360x640_turned_90", {360, 640}, 90, 3},
        {"portrait_360x640_turned_270", {360, 640}, 270, 3},
        {"landscape_640x360_turned_180", {640, 360}, 180, 3},
        {"portrait_720x1280", {720, 1280}, 0, 2},
        {"portrait_1080x1920", {1080, 1920}, 0, 2},
        {"landscape_1920x1080", {1920, 1080}, 0, 2},
        {"portrait_1080x1920_turned_90", {1080, 1920}, 90, 2},
    };
    return shapes;
}

inline void PrintTo(const ClipShape& shape, std::ostream* out) {
    *out << shape.name;
}

// Writes the clip of `shape` whose upright frames are `frame(i)` (scaled to the upright size when they
// differ).
inline bool writeClip(const QString& path, const ClipShape& shape,
                      const VideoClipBuilder::FrameSource& frame) {
    const QSize stored = shape.rotation % 180 == 0 ? shape.upright : shape.upright.transposed();
    const bool odd = stored.width() % 2 != 0 || stored.height() % 2 != 0;
    return VideoClipBuilder(odd ? VideoClipBuilder::Kind::pngMov : VideoClipBuilder::Kind::mpeg4Mp4, stored)
        .displayRotation(shape.rotation)
        .write(path, shape.frames, frame);
}

}  // namespace orvik::test
