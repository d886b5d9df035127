#pragma once

#include <QPoint>
#include <QtGlobal>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "generation/matte/Field.h"
#include "generation/matte/Limits.h"
#include "generation/matte/Pixels.h"

// Mixes of the backdrop and a colour: what a blurred or a thin part over the backdrop shows.
namespace orvik::PetImageMaker::matte {

// The colour a mix is made of is a part's own, not an edge between two parts: the pixels kSettledReach away
// on every side lie within kSettled of it, about twice what compression's speckle does to a flat colour.
constexpr int kSettledReach = 2;
constexpr int kSettled = 40;
// A pixel lies on the line between the backdrop and a colour within kMixAside (channel distance) plus
// kMixAsideShare of its distance from the backdrop: a few levels of rounding, and compression's error, which
// grows with the colour's distance.
constexpr float kMixAside = 4;
constexpr float kMixAsideShare = 0.2F;

// How well a pixel is explained as a mix of the backdrop and one colour: the colour's share, and the distance
// (squared, channels) of the pixel from the mix.
struct Mix {
    const uchar* colour = nullptr;
    float share = 0;
    float miss = std::numeric_limits<float>::max();
    // Where mixedWith found the colour: the step, along one of the eight directions, towards it.
    QPoint towards{};
};

inline Mix mixOf(const Rgb& px, const uchar* colour, const Rgb& ground, float least = kPartLeast) {
    const Rgb off{px[0] - ground[0], px[1] - ground[1], px[2] - ground[2]};
    const Rgb towards{float(colour[0]) - ground[0], float(colour[1]) - ground[1],
                      float(colour[2]) - ground[2]};
    const float span = towards[0] * towards[0] + towards[1] * towards[1] + towards[2] * towards[2];
    if (span < least * least) {
        return {};
    }
    const float share =
        std::clamp((off[0] * towards[0] + off[1] * towards[1] + off[2] * towards[2]) / span, 0.0F, 1.0F);
    float miss = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        const float d = off[c] - share * towards[c];
        miss += d * d;
    }
    return {colour, share, miss, {}};
}

inline Mix mixOf(const uchar* px, const uchar* colour, const Rgb& ground, float least = kPartLeast) {
    return mixOf(rgbOf(px), colour, ground, least);
}

// Whether `near(u, v)` holds for the pixels kSettledReach away on every side (within the bitmap).
template <typename Near>
bool everySide(const View& bitmap, int x, int y, Near&& near) {
    for (const auto& [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
        if (!near(std::clamp(x + kSettledReach * dx, 0, bitmap.width - 1),
                  std::clamp(y + kSettledReach * dy, 0, bitmap.height - 1))) {
            return false;
        }
    }
    return true;
}

// Whether a pixel shows one colour, not an edge between two: the pixels kSettledReach away on every side
// are within `tolerance` of it in every channel.
inline bool settled(const View& bitmap, int x, int y, int tolerance = kSettled) {
    const uchar* px = bitmap.at(x, y);
    return everySide(bitmap, x, y, [&](int u, int v) {
        const uchar* other = bitmap.at(u, v);
        for (std::size_t c = 0; c < 3; ++c) {
            if (std::abs(int(other[c]) - int(px[c])) > tolerance) {
                return false;
            }
        }
        return true;
    });
}

// How far (channel distance) a pixel may lie from the line between the backdrop and a colour to be a mix of
// the two.
inline float mixAside(const Rgb& px, const Rgb& ground) {
    return kMixAside + kMixAsideShare * fromGround(px, ground);
}

inline float mixAside(const uchar* px, const Rgb& ground) {
    return mixAside(rgbOf(px), ground);
}

// Whether a pixel is a mix of the backdrop and `colour`, within mixAside of the line between them.
inline bool mixes(const uchar* px, const uchar* colour, const Rgb& ground) {
    const float aside = mixAside(px, ground);
    const Mix mix = mixOf(px, colour, ground);
    return mix.colour && mix.miss <= aside * aside;
}

// Calls `visit(u, v, dx, dy)` for the pixels `first` to `last` away (every `step`) along the eight
// directions, the nearest first, those inside the bitmap, until it says true; whether it did.
template <typename Visit>
bool anyAround(const View& bitmap, int x, int y, int first, int last, int step, Visit&& visit) {
    for (int r = first; r <= last; r += step) {
        for (const auto& [dx, dy] : kAround) {
            const int u = x + r * dx;
            const int v = y + r * dy;
            if (u >= 0 && v >= 0 && u < bitmap.width && v < bitmap.height && visit(u, v, dx, dy)) {
                return true;
            }
        }
    }
    return false;
}

// Of the colours kMixStep to kMixReach away along the eight directions that may make a mix (`mixable`: no
// backdrop, no green part, settled), the one a pixel is the best mix of with the backdrop, with at least
// `least` of it and less than kWhole, within mixAside of the line; none when no colour is that close.
Mix mixedWith(const View& bitmap, const std::vector<quint8>& mixable, int x, int y, const Rgb& ground,
              float least);

// Whether a green-looking pixel is a thin mix as `with` (mixedWith's answer) says: a mix that motion blur
// leaves changes from pixel to pixel along the motion, or lies on the line between the backdrop and the
// colour it is made of, but for a flat patch that meets that colour through a sharp edge: a part of its own
// beside it (an emerald check beside a white one, which is as good a mix of white and the backdrop), which
// sets `sharp`.
bool thinMix(const View& bitmap, const Field& field, QPoint origin, int x, int y, const Mix& with,
             bool& sharp);

// Whether the green of a flat patch near the backdrop is its own, not the backdrop's smeared in by
// compression, which mixes the two: its colour lies kBlendEndLeast or more from the backdrop's, and no mix of
// the backdrop and a flat colour nearby, visibly apart from it, makes it (a green check at the edge of a
// garment, too narrow to be found as a green part). Motion blur's mixes change from pixel to pixel; a flat
// patch kBlendEndLeast or more from the backdrop is such a mix only with the backdrop beyond it and no sharp
// edge with the colour, however near its colour lies to one (a dark green check beside a red sleeve is 16 %
// of the sleeve on the backdrop, with other checks all round it; an emerald check at a garment's side, the
// backdrop beyond it, meets the white one beside it sharply). Nearer the backdrop a patch that a colour
// nearby explains holds little of it, whatever lies beyond: a heavy blur's slit of the backdrop between two
// legs is as flat as a check. A patch is one part, judged by its colour around the pixel, not by the pixel's
// speckle: the speckle would part its pixels one by one, and make the patch's own darker speckles a colour
// its lighter ones are a mix of.
bool ownGreen(const View& bitmap, const std::vector<quint8>& isBackdrop, const std::vector<quint8>& plain,
              const Field& field, QPoint origin, int x, int y, const Rgb& ground);

}  // namespace orvik::PetImageMaker::matte
