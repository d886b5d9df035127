#pragma once

#include <QImage>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "generation/SquareZone.h"

// Pixels, grids of flags and colours as every step of the backdrop matte reads them.
namespace orvik::PetImageMaker::matte {

// What a pixel looks like against the backdrop next to it (the look step's answer).
enum Kind : quint8 { kFigure, kBackdropLike, kShadeLike };

using Rgb = std::array<float, 3>;

// std::lround of a value not below 0, without a call into the maths library: a float plus a half is exact
// in double, and truncation rounds it down.
inline long nearest(float value) {
    return long(double(value) + 0.5);
}

// Grows a region from what is on `stack` to the neighbours left, right, above and below in a width × height
// grid: `enter(from, to)` says whether `to` joins, and marks it as joined.
template <typename Enter>
void grow(std::vector<std::size_t>& stack, int width, int height, Enter&& enter) {
    // A picture holds fewer than 2^32 pixels: a 32-bit division, much quicker, finds the column and row.
    const auto columns = quint32(width);
    while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        const int x = int(quint32(i) % columns);
        const int y = int(quint32(i) / columns);
        auto step = [&](bool within, std::size_t j) {
            if (within && enter(i, j)) {
                stack.push_back(j);
            }
        };
        step(x > 0, i - 1);
        step(x + 1 < width, i + 1);
        step(y > 0, i - std::size_t(width));
        step(y + 1 < height, i + std::size_t(width));
    }
}

// Calls `visit(region)` with the pixels of every region of a width × height grid that `flagged(i)` pixels
// make, joined left, right, up and down, in the order of their first pixels, each region's first pixel first.
template <typename Flagged, typename Visit>
void forEachRegion(int width, int height, Flagged&& flagged, Visit&& visit) {
    const std::size_t n = std::size_t(width) * std::size_t(height);
    std::vector<quint8> reached(n, 0);
    std::vector<std::size_t> stack;
    std::vector<std::size_t> region;
    for (std::size_t start = 0; start < n; ++start) {
        if (reached[start] || !flagged(start)) {
            continue;
        }
        reached[start] = 1;
        region.assign(1, start);
        stack.push_back(start);
        grow(stack, width, height, [&](std::size_t, std::size_t to) {
            if (reached[to] || !flagged(to)) {
                return false;
            }
            reached[to] = 1;
            region.push_back(to);
            return true;
        });
        visit(std::as_const(region));
    }
}

// One flag per pixel of a width × height grid: 1 within `radius` columns and rows of a pixel for which
// `flagged(i)` holds.
template <typename Flagged>
std::vector<quint8> zoneOf(int width, int height, int radius, Flagged&& flagged) {
    std::vector<quint8> zone(std::size_t(width) * std::size_t(height));
    squareZone(width, height, radius, flagged, zone.data());
    return zone;
}

// Reads flags for zoneOf or forEachRegion through a pointer of its own, which no write in between can move.
inline auto flagsOf(const std::vector<quint8>& flags) {
    return [at = flags.data()](std::size_t i) { return at[i] != 0; };
}

// Whether a pixel's neighbour left, right, above or below is flagged.
inline bool besideFlagged(const std::vector<quint8>& flags, int width, int height, int x, int y) {
    const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
    return (x > 0 && flags[i - 1]) || (x + 1 < width && flags[i + 1]) ||
           (y > 0 && flags[i - std::size_t(width)]) || (y + 1 < height && flags[i + std::size_t(width)]);
}

// A bitmap's pixels, read without a call per pixel.
struct View {
    explicit View(const QImage& image)
        : bits(image.constBits()),
          stride(std::size_t(image.bytesPerLine())),
          width(image.width()),
          height(image.height()) {}

    const uchar* at(int x, int y) const { return bits + std::size_t(y) * stride + 4 * std::size_t(x); }

    const uchar* bits;
    std::size_t stride;
    int width;
    int height;
};

// A pixel's colour averaged with its eight neighbours (those inside the bitmap): what a flat patch shows
// there with the grain and compression's speckle mostly averaged out.
inline Rgb meanAround(const View& view, int x, int y) {
    Rgb sum{};
    const int top = std::max(0, y - 1);
    const int bottom = std::min(view.height - 1, y + 1);
    const int left = std::max(0, x - 1);
    const int right = std::min(view.width - 1, x + 1);
    for (int v = top; v <= bottom; ++v) {
        for (int u = left; u <= right; ++u) {
            const uchar* px = view.at(u, v);
            for (std::size_t c = 0; c < 3; ++c) {
                sum[c] += float(px[c]);
            }
        }
    }
    const auto count = float((bottom - top + 1) * (right - left + 1));
    return Rgb{sum[0] / count, sum[1] / count, sum[2] / count};
}

// The largest difference of two colours in any channel.
inline float channelApart(const Rgb& a, const Rgb& b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

inline int greenExcessOf(const uchar* px) {
    return int(px[1]) - std::max(int(px[0]), int(px[2]));
}

inline Rgb rgbOf(const uchar* px) {
    return Rgb{float(px[0]), float(px[1]), float(px[2])};
}

// How far (channel distance) a colour lies from the backdrop next to it.
inline float fromGround(const Rgb& px, const Rgb& ground) {
    return std::sqrt((px[0] - ground[0]) * (px[0] - ground[0]) + (px[1] - ground[1]) * (px[1] - ground[1]) +
                     (px[2] - ground[2]) * (px[2] - ground[2]));
}

inline float fromGround(const uchar* px, const Rgb& ground) {
    return fromGround(rgbOf(px), ground);
}

// The eight directions, for looking around a pixel.
constexpr std::array<std::pair<int, int>, 8> kAround{
    {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}};

}  // namespace orvik::PetImageMaker::matte
