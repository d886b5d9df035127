#pragma once

#include <QImage>
#include <QPoint>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "generation/matte/Field.h"
#include "generation/matte/Limits.h"
#include "generation/matte/Pixels.h"

// Blends of two colours either side of a pixel: what an edge between two parts of the figure shows.
namespace orvik::PetImageMaker::matte {

// Whether a pixel is a blend of two colours either side of it: it lies within kBlendAside (plus
// kBlendAsideShare of their difference) of the line between two pixels one to `span` pixels away along a
// row, a column or a diagonal, both of which `end` accepts and which differ by kBlendLeast or more. An edge
// between two parts is such a blend, and compression keeps it near that line; two pixels alike say nothing
// (both may be mixes with the backdrop, as in a slit of it). kBlendLeast is what grain and speckle make of
// one colour; the aside, what compression's coarser colour moves an edge's pixel off the line.
constexpr float kBlendLeast = 20;
constexpr float kBlendAside = 12;
constexpr float kBlendAsideShare = 0.1F;
// An edge between two parts spreads over up to kPartEdgeSpan pixels either side of a pixel on it: a blurred
// edge is wider, and a ramp then.
constexpr int kPartEdgeSpan = 4;

// Whether `p` lies on the line between `a` and `b`, as blendOfNeighbours reads it.
inline bool blendOf(const Rgb& p, const Rgb& a, const Rgb& b) {
    const Rgb v{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float length2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (length2 < kBlendLeast * kBlendLeast) {
        return false;
    }
    const Rgb o{p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    const float t = std::clamp((o[0] * v[0] + o[1] * v[1] + o[2] * v[2]) / length2, 0.0F, 1.0F);
    float aside2 = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        aside2 += (o[c] - t * v[c]) * (o[c] - t * v[c]);
    }
    const float aside = kBlendAside + kBlendAsideShare * std::sqrt(length2);
    // A blend is no greener than the greener of the two by more than compression makes it: a slit of the
    // backdrop between two parts is.
    const auto excess = [](const Rgb& c) { return c[1] - std::max(c[0], c[2]); };
    return aside2 <= aside * aside && excess(p) <= std::max(excess(a), excess(b)) + kBlendAside;
}

// Whether pixel (x, y) of `bitmap` is such a blend of two neighbours `end` accepts.
template <typename End>
bool blendOfNeighbours(const QImage& bitmap, int x, int y, int span, End&& end) {
    const int width = bitmap.width();
    const int height = bitmap.height();
    auto rgb = [&](int u, int v) { return rgbOf(bitmap.constScanLine(v) + 4 * u); };
    const Rgb p = rgb(x, y);
    for (int d = 1; d <= span; ++d) {
        for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}, std::pair{1, -1}}) {
            const int ax = x - d * dx;
            const int ay = y - d * dy;
            const int bx = x + d * dx;
            const int by = y + d * dy;
            if (std::min({ax, bx, ay, by}) < 0 || std::max(ax, bx) >= width || std::max(ay, by) >= height ||
                !end(std::size_t(ay) * std::size_t(width) + std::size_t(ax)) ||
                !end(std::size_t(by) * std::size_t(width) + std::size_t(bx))) {
                continue;
            }
            const Rgb a = rgb(ax, ay);
            const Rgb b = rgb(bx, by);
            if (blendOf(p, a, b)) {
                return true;
            }
        }
    }
    return false;
}

// A colour this far (channel distance) from the backdrop next to it can end a blend: a pixel of a slit of
// the backdrop between two parts lies nearer, however the grain moved it.
constexpr float kBlendEndLeast = 1.5F * kGroundChannel;

// Whether pixel `i` of `bitmap` (placed at `origin` in the frame) lies kBlendEndLeast or more from the
// backdrop next to it.
inline bool farFromBackdrop(const QImage& bitmap, const Field& field, QPoint origin, std::size_t i) {
    const auto width = std::size_t(bitmap.width());
    const int x = int(i % width);
    const int y = int(i / width);
    const Rgb ground = field.at(origin.x() + x, origin.y() + y).rgb;
    const uchar* px = bitmap.constScanLine(y) + 4 * x;
    float d2 = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        d2 += (float(px[c]) - ground[c]) * (float(px[c]) - ground[c]);
    }
    return d2 >= kBlendEndLeast * kBlendEndLeast;
}

}  // namespace orvik::PetImageMaker::matte
