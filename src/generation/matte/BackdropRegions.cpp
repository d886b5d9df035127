#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "generation/DisjointSets.h"
#include "generation/matte/Look.h"
#include "generation/matte/Pixels.h"
#include "generation/matte/Steps.h"

namespace orvik::PetImageMaker::matte {

namespace {

// An edge of the look and kEdgeReach pixels either side of it part regions of the backdrop's hue: a pixel
// either side is what a nine-pixel mean spreads a sharp edge over. A region of the hue is backdrop when at
// least one in kFadingShare of its rim meets the backdrop, and it meets it with an edge across less than one
// in kEdgeShare of those pixels: a shadow lying across a part's edge still meets the backdrop along a good
// share of its rim. A fade has no edge along its rim but for stray pixels where compression ripples it (up to
// one in 14 of those of the shadows and hot spots tried); a part swung fast across its length keeps sharp
// only the ends that run along the swing, the blur softening the sides between them (a bottle's tip: one in
// 6 to one in 10 of the rim it shows the backdrop, fewer where the swing blurs the tip as well).
constexpr int kEdgeReach = 1;
constexpr qint64 kFadingShare = 4;
constexpr qint64 kEdgeShare = 10;
// Across the rim, the look is read from kOut pixels out on the backdrop to kIn pixels into the region: the
// span holds a sharp edge wherever the rim lies on it (the backdrop learnt next to a part of its hue may be
// off by a good share of the part's difference, and moves the rim by a pixel or two), and the few pixels a
// nine-pixel mean spreads it over (kSpread).
constexpr int kOut = 3;
constexpr int kIn = 4;
constexpr int kSpread = 3;

// The regions the pixels of one kind make, joined left, right, up and down.
struct Regions {
    std::vector<qint32> label;  // per pixel; its region's root once counted
    DisjointSets sets;
    std::vector<std::pair<qint32, qint32>> meetings;  // a shade label beside a backdrop-like one
    std::vector<qint64> size;                         // per root
    std::vector<quint8> border;                       // per root: reaches the frame's border
    std::vector<quint8> kindOf;                       // per root
};

// Labels every pixel with a region of its kind, row by row, and notes where a region of shade meets a
// backdrop-like one.
void labelRegions(const std::vector<quint8>& kind, const std::vector<quint8>& lighter, int width, int height,
                  Regions& regions) {
    std::vector<qint32>& label = regions.label;
    DisjointSets& sets = regions.sets;
    std::vector<std::pair<qint32, qint32>>& meetings = regions.meetings;
    label.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            const quint8 k = kind[i];
            qint32 own = -1;
            std::array<qint32, 2> across{};
            int crossings = 0;
            auto meet = [&](std::size_t j) {
                if (kind[j] == k && lighter[j] == lighter[i]) {
                    if (own < 0) {
                        own = label[j];
                    } else if (label[j] != own) {
                        sets.join(own, label[j]);
                    }
                } else if ((k == kShadeLike && kind[j] == kBackdropLike) ||
                           (k == kBackdropLike && kind[j] == kShadeLike)) {
                    across[std::size_t(crossings++)] = label[j];
                }
            };
            if (x > 0) {
                meet(i - 1);
            }
            if (y > 0) {
                meet(i - std::size_t(width));
            }
            if (own < 0) {
                own = sets.make();
            }
            label[i] = own;
            for (int c = 0; c < crossings; ++c) {
                if (k == kShadeLike) {
                    meetings.emplace_back(own, across[std::size_t(c)]);
                } else {
                    meetings.emplace_back(across[std::size_t(c)], own);
                }
            }
        }
    }
}

// Each region's size, whether it reaches the border, and its kind; every label becomes its root.
void countRegions(const std::vector<quint8>& kind, int width, int height, Regions& regions) {
    std::vector<qint32>& label = regions.label;
    DisjointSets& sets = regions.sets;
    const std::size_t labels = sets.parent.size();
    sets.flatten();
    std::vector<qint64>& size = regions.size;
    std::vector<quint8>& border = regions.border;
    std::vector<quint8>& kindOf = regions.kindOf;
    size.assign(labels, 0);
    border.assign(labels, 0);
    kindOf.assign(labels, 0);
    // A run of pixels along a row with one root (flattened: a label's parent) is counted at once; a region
    // is of one kind throughout.
    for (int y = 0; y < height; ++y) {
        const std::size_t base = std::size_t(y) * std::size_t(width);
        qint32* labels = label.data() + base;
        for (int x = 0; x < width;) {
            const qint32 root = sets.parent[std::size_t(labels[x])];
            int end = x;
            for (; end < width && sets.parent[std::size_t(labels[end])] == root; ++end) {
                labels[end] = root;
            }
            const auto r = std::size_t(root);
            size[r] += end - x;
            border[r] |= x == 0 || y == 0 || end == width || y == height - 1;
            kindOf[r] = kind[base + std::size_t(x)];
            x = end;
        }
    }
}

// Per region of shade, the pixels where it meets the backdrop-like (`meeting`), those where it meets it with
// an edge (`sharp`), and its rim.
struct Rims {
    std::vector<qint64> meeting;
    std::vector<qint64> sharp;
    std::vector<qint64> rim;
};

// Per region of shade, the step of the look (against the backdrop's brightness) that makes an edge of its
// rim. A sharp edge crosses most of the region's difference from the backdrop within the few pixels a
// nine-pixel mean spreads it over, wherever the region lies from the backdrop; a shadow's fade crosses a
// small share of it there. Half the difference tells the two apart, but never more than 3 × kSteep, which a
// deep part's edge blurred by compression still crosses.
std::vector<float> edgeStepsOf(const std::vector<quint8>& kind, const Look& look,
                               const std::vector<qint32>& label, std::size_t labels) {
    std::vector<qint64> own(labels, 0);
    std::vector<qint64> ground(labels, 0);
    for (std::size_t i = 0; i < kind.size(); ++i) {
        if (kind[i] == kShadeLike) {
            own[std::size_t(label[i])] += look.sums[i];
            ground[std::size_t(label[i])] += look.groundSums[i];
        }
    }
    std::vector<float> step(labels, 0);
    for (std::size_t r = 0; r < labels; ++r) {
        if (ground[r] > 0) {
            step[r] = std::min(3 * kSteep, std::abs(float(own[r] - ground[r])) / float(ground[r]) / 2);
        }
    }
    return step;
}

// Whether the region of shade at (x, y) meets the backdrop-like pixel beside it, (x + dx, y + dy), with an
// edge: across the rim the look changes by more than grain does (kSteep), and by more than `edgeStep` within
// kSpread pixels, between two sides that are flat: over the kSpread pixels either side of the step it changes
// by less than half as much. A fade (a shadow's rim, a hot spot's, the backdrop darkening into a shadow
// beyond a pale gap) changes on as fast beyond a step as within it. Read only where the span lies in the
// frame, out on what is not figure and in on the region.
bool edgeAcross(const std::vector<quint8>& kind, const Look& look, const std::vector<qint32>& label,
                int width, int height, int x, int y, int dx, int dy, float edgeStep) {
    const int outX = x + kOut * dx;
    const int outY = y + kOut * dy;
    const int inX = x - kIn * dx;
    const int inY = y - kIn * dy;
    if (std::min({outX, outY, inX, inY}) < 0 || std::max(outX, inX) >= width ||
        std::max(outY, inY) >= height) {
        return false;
    }
    const auto at = [&](int k) {
        return std::size_t(y - k * dy) * std::size_t(width) + std::size_t(x - k * dx);
    };
    const std::size_t own = at(0);
    if (kind[at(-kOut)] == kFigure || label[at(kIn)] != label[own] || label[at(kIn / 2)] != label[own]) {
        return false;
    }
    const float ground = float(look.groundSums[own]);
    if (std::abs(float(look.sums[at(-kOut)]) - float(look.sums[at(kIn)])) <= kSteep * ground) {
        return false;
    }
    // The change of the look from `k` to `k + kSpread` pixels in; nothing where either lies off the frame, or
    // out on the figure or in beyond the region, where no fade is read.
    const auto change = [&](int k) -> std::optional<float> {
        const int far = std::max(k, k + kSpread);
        const int near = std::min(k, k + kSpread);
        if (std::min({x - far * dx, y - far * dy, x - near * dx, y - near * dy}) < 0 ||
            std::max(x - far * dx, x - near * dx) >= width ||
            std::max(y - far * dy, y - near * dy) >= height || kind[at(near)] == kFigure ||
            (far > 0 && label[at(far)] != label[own])) {
            return std::nullopt;
        }
        return std::abs(float(look.sums[at(k)]) - float(look.sums[at(k + kSpread)]));
    };
    for (int k = -kOut; k + kSpread <= kIn; ++k) {
        const float step = std::abs(float(look.sums[at(k)]) - float(look.sums[at(k + kSpread)]));
        if (step <= edgeStep * ground) {
            continue;
        }
        const std::optional<float> before = change(k - kSpread);
        const std::optional<float> beyond = change(k + kSpread);
        if ((!before || 2 * *before <= step) && (!beyond || 2 * *beyond <= step)) {
            return true;
        }
    }
    return false;
}

Rims rimsOf(const std::vector<quint8>& kind, const Look& look, const std::vector<qint32>& label,
            std::size_t labels, int width, int height) {
    Rims rims{std::vector<qint64>(labels, 0), std::vector<qint64>(labels, 0), std::vector<qint64>(labels, 0)};
    std::vector<qint64>& meeting = rims.meeting;
    std::vector<qint64>& sharp = rims.sharp;
    std::vector<qint64>& rim = rims.rim;
    const std::vector<float> edgeStep = edgeStepsOf(kind, look, label, labels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (kind[i] != kShadeLike) {
                continue;
            }
            const auto r = std::size_t(label[i]);
            rim[r] += (x > 0 && kind[i - 1] != kShadeLike) || (x + 1 < width && kind[i + 1] != kShadeLike) ||
                      (y > 0 && kind[i - std::size_t(width)] != kShadeLike) ||
                      (y + 1 < height && kind[i + std::size_t(width)] != kShadeLike);
            for (const auto& [dx, dy] :
                 {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
                const int bx = x + dx;
                const int by = y + dy;
                if (bx < 0 || by < 0 || bx >= width || by >= height ||
                    kind[std::size_t(by) * std::size_t(width) + std::size_t(bx)] != kBackdropLike) {
                    continue;
                }
                ++meeting[r];
                sharp[r] += edgeAcross(kind, look, label, width, height, x, y, dx, dy, edgeStep[r]);
                break;
            }
        }
    }
    return rims;
}

}  // namespace

// One flag per pixel: what is backdrop. A region of backdrop-like pixels is backdrop when it reaches the
// frame's border, or when it is too large for a speck (a gap between an arm and the body, closed or not,
// whatever the lift made of it); on a coloured backdrop, whatever its size. A region of the backdrop's hue
// beyond the grain is when it fades into that backdrop (a cast shadow, a halo), not when an edge parts them
// (a part of that hue).
std::vector<quint8> backdropOf(const std::vector<quint8>& kinds, const Look& look, bool chromatic, int width,
                               int height) {
    const std::size_t n = std::size_t(width) * std::size_t(height);
    // An edge, with a pixel either side, joins no region of shade: it parts a part from a shadow beside it.
    const std::vector<quint8> edge = zoneOf(width, height, kEdgeReach, flagsOf(look.steep));
    std::vector<quint8> kind(n);
    // Shade lighter than the backdrop (a hot spot) and shade darker (a shadow, a part darker than the
    // backdrop) make regions of their own: where the backdrop was learnt a little off, a part and the
    // backdrop beside it lie on either side of it, and no edge parts them.
    std::vector<quint8> lighter(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        kind[i] = kinds[i] == kShadeLike && edge[i] ? quint8(kFigure) : kinds[i];
        lighter[i] = kind[i] == kShadeLike && look.sums[i] > look.groundSums[i];
    }
    Regions regions;
    labelRegions(kind, lighter, width, height, regions);
    countRegions(kind, width, height, regions);
    const std::vector<qint32>& label = regions.label;
    DisjointSets& sets = regions.sets;
    const std::vector<qint64>& size = regions.size;
    const std::size_t labels = sets.parent.size();
    const qint64 speck = std::max<qint64>(16, qint64(n) / 16000);
    const Rims rims = rimsOf(kind, look, label, labels, width, height);
    const std::vector<qint64>& meeting = rims.meeting;
    const std::vector<qint64>& sharp = rims.sharp;
    const std::vector<qint64>& rim = rims.rim;
    std::vector<quint8> isBackdrop(labels, 0);
    for (std::size_t root = 0; root < labels; ++root) {
        isBackdrop[root] = regions.kindOf[root] == kBackdropLike && size[root] > 0 &&
                           (regions.border[root] || chromatic || size[root] >= speck);
    }
    for (const auto& [shade, ground] : regions.meetings) {
        const auto s = std::size_t(sets.find(shade));
        if (isBackdrop[std::size_t(sets.find(ground))] && regions.kindOf[s] == kShadeLike &&
            kEdgeShare * sharp[s] < meeting[s] && kFadingShare * meeting[s] >= rim[s]) {
            isBackdrop[s] = 2;  // not 1 yet: a shadow does not make its neighbours shadows
        }
    }
    std::vector<quint8> backdrop(n);
    for (std::size_t i = 0; i < n; ++i) {
        backdrop[i] = isBackdrop[std::size_t(label[i])] != 0;
    }
    // A cast shadow runs on into the edge beside it by a pixel of its hue, where it is too large for a speck.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (backdrop[i] || kinds[i] != kShadeLike || !edge[i]) {
                continue;
            }
            auto shadow = [&](std::size_t j) {
                const auto root = std::size_t(label[j]);
                return isBackdrop[root] == 2 && size[root] >= speck;
            };
            backdrop[i] = (x > 0 && shadow(i - 1)) || (x + 1 < width && shadow(i + 1)) ||
                          (y > 0 && shadow(i - std::size_t(width))) ||
                          (y + 1 < height && shadow(i + std::size_t(width)));
        }
    }
    return backdrop;
}

}  // namespace orvik::PetImageMaker::matte
