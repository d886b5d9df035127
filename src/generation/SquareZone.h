#pragma once

#include <QtGlobal>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orvik::PetImageMaker {

namespace zoneWords {

// Flags are bytes of 0 or 1, worked on eight at a time in a machine word.
using Word = std::uint64_t;
constexpr std::size_t kWord = sizeof(Word);
constexpr Word kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr Word kOnes = 0x0101010101010101ULL;

inline Word load(const quint8* at) {
    Word word;
    std::memcpy(&word, at, kWord);
    return word;
}

inline void store(quint8* at, Word word) {
    std::memcpy(at, &word, kWord);
}

// 1 in each byte of the word that is not 0.
inline Word nonZero(Word word) {
    return ((((word & kLow7) + kLow7) | word) >> 7) & kOnes;
}

// Reads the flags of a zone made before.
struct ByteFlags {
    const quint8* at;
    bool operator()(std::size_t i) const { return at[i] != 0; }
};

inline std::size_t wholeWords(std::size_t bytes) {
    return (bytes + kWord - 1) / kWord * kWord;
}

}  // namespace zoneWords

// Writes 1 into `zone` (width × height bytes) for every pixel with a pixel within `radius` of it, along the
// row and the column (a square around it), for which `flagged(i)` holds, and 0 elsewhere. A square
// dilation splits into one along each row, then one along each column. Along a row, the flags of a window
// 2 × radius + 1 wide are the OR of two overlapping windows of the largest power of two within it, each
// built by doubling (a window of 2k is two of k side by side). Down the columns, a count per column of the
// rows within reach is kept over a ring of the last rows, so that no frame-sized array is needed besides the
// zone itself. Both work on eight flags at a time; a count stays within its byte while at most 255 rows are
// counted, and a wider square is two narrower ones, one after the other.
template <typename Flagged>
void squareZone(int width, int height, int radius, Flagged&& flagged, quint8* zone) {
    if (width < 1 || height < 1) {
        return;
    }
    radius = std::max(radius, 0);
    constexpr int kMostRadius = 127;
    if (radius > kMostRadius) {
        std::vector<quint8> nearer(std::size_t(width) * std::size_t(height));
        squareZone(width, height, kMostRadius, flagged, nearer.data());
        squareZone(width, height, radius - kMostRadius, zoneWords::ByteFlags{nearer.data()}, zone);
        return;
    }
    const auto w = std::size_t(width);
    const auto reach = std::size_t(radius);
    const std::size_t window = 2 * reach + 1;
    std::size_t half = 1;
    while (2 * half <= window) {
        half *= 2;
    }
    // A row of flags with `reach` zeros either side, in whole words and with `half` zeros after them, which
    // the doubling reads past the end.
    const std::size_t padded = zoneWords::wholeWords(w + 2 * reach);
    const std::size_t rowBytes = padded + half + zoneWords::kWord;
    const std::size_t span = zoneWords::wholeWords(w);
    const int ringRows = std::min(2 * radius + 2, height);
    // One block for the two rows the doubling swaps between, the counts and the ring of rows counted.
    std::vector<quint8> scratch(2 * rowBytes + span * std::size_t(ringRows + 1), 0);
    quint8* const a = scratch.data();
    quint8* const b = a + rowBytes;
    quint8* const count = b + rowBytes;
    quint8* const ring = count + span;
    auto enter = [&](int y) {
        quint8* from = a;
        quint8* to = b;
        const std::size_t base = std::size_t(y) * w;
        std::fill(from, from + reach, quint8(0));
        std::fill(from + reach + w, from + padded, quint8(0));
        // Local copies, which the compiler need not read again after each byte stored.
        const auto isFlagged = flagged;
        quint8* const flags = from + reach;
        const std::size_t end = w;
        for (std::size_t x = 0; x < end; ++x) {
            flags[x] = isFlagged(base + x) ? 1 : 0;
        }
        for (std::size_t step = 1; step < half; step *= 2) {
            for (std::size_t x = 0; x < padded; x += zoneWords::kWord) {
                zoneWords::store(to + x, zoneWords::load(from + x) | zoneWords::load(from + x + step));
            }
            std::swap(from, to);
        }
        quint8* row = ring + std::size_t(y % ringRows) * span;
        const std::size_t other = window - half;
        for (std::size_t x = 0; x < span; x += zoneWords::kWord) {
            const zoneWords::Word within = zoneWords::load(from + x) | zoneWords::load(from + x + other);
            zoneWords::store(row + x, within);
            zoneWords::store(count + x, zoneWords::load(count + x) + within);
        }
    };
    auto leave = [&](int y) {
        const quint8* row = ring + std::size_t(y % ringRows) * span;
        for (std::size_t x = 0; x < span; x += zoneWords::kWord) {
            zoneWords::store(count + x, zoneWords::load(count + x) - zoneWords::load(row + x));
        }
    };
    for (int y = 0; y <= std::min(radius, height - 1); ++y) {
        enter(y);
    }
    const std::size_t whole = w / zoneWords::kWord * zoneWords::kWord;
    for (int y = 0; y < height; ++y) {
        quint8* out = zone + std::size_t(y) * w;
        for (std::size_t x = 0; x < whole; x += zoneWords::kWord) {
            zoneWords::store(out + x, zoneWords::nonZero(zoneWords::load(count + x)));
        }
        for (std::size_t x = whole; x < w; ++x) {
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
