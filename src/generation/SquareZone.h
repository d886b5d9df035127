#pragma once

#include <QtGlobal>
#include <algorithm>
#include <cstddef>
#include <vector>

namespace orvik::PetImageMaker {

// Writes 1 into `zone` (width × height bytes) for every pixel with a pixel within `radius` of it, along the
// row and the column (a square around it), for which `flagged(i)` holds, and 0 elsewhere. A square
// dilation splits into one along each row, then one along each column. Along a row, a pixel is within reach
// of a flag on its left when one lies at most `radius` before it, and of one on its right exactly when the
// pixel `radius` further on is within reach of one on its left. Down the columns, a count per column of the
// rows within reach is kept over a ring of the last rows, so that no frame-sized array is needed besides the
// zone itself.
template <typename Flagged>
void squareZone(int width, int height, int radius, Flagged&& flagged, quint8* zone) {
    if (width < 1 || height < 1) {
        return;
    }
    radius = std::max(radius, 0);
    const auto w = std::size_t(width);
    const int ringRows = std::min(2 * radius + 2, height);
    std::vector<quint8> ring(std::size_t(ringRows) * w);
    std::vector<int> count(w, 0);
    const std::size_t last = w - 1;
    const auto reach = std::size_t(radius);
    auto enter = [&](int y) {
        quint8* row = ring.data() + std::size_t(y % ringRows) * w;
        const std::size_t base = std::size_t(y) * w;
        for (std::size_t x = 0; x < w; ++x) {
            row[x] = flagged(base + x) ? 1 : 0;
        }
        int since = radius + 1;
        for (std::size_t x = 0; x < w; ++x) {
            since = row[x] != 0 ? 0 : since + 1;
            row[x] = since <= radius;
        }
        const std::size_t within = w > reach ? w - reach : 0;
        for (std::size_t x = 0; x < within; ++x) {
            row[x] |= row[x + reach];
        }
        for (std::size_t x = within; x < w; ++x) {
            row[x] |= row[last];
        }
        for (std::size_t x = 0; x < w; ++x) {
            count[x] += row[x];
        }
    };
    auto leave = [&](int y) {
        const quint8* row = ring.data() + std::size_t(y % ringRows) * w;
        for (std::size_t x = 0; x < w; ++x) {
            count[x] -= row[x];
        }
    };
    for (int y = 0; y <= std::min(radius, height - 1); ++y) {
        enter(y);
    }
    for (int y = 0; y < height; ++y) {
        quint8* out = zone + std::size_t(y) * w;
        for (std::size_t x = 0; x < w; ++x) {
            out[x] = count[x] > 0;
        }
        if (y - radius >= 0) {
            leave(y - radius);
        }
        if (y + radius + 1 < height) {
            enter(y + radius + 1);
        }
    }
}

}  // namespace orvik::PetImageMaker
