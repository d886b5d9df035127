#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "generation/matte/Blends.h"
#include "generation/matte/GreenLines.h"
#include "generation/matte/Limits.h"
#include "generation/matte/Mixes.h"
#include "generation/matte/Steps.h"

namespace orvik::PetImageMaker::matte {

namespace {

// The widest blend looked for: as far from the backdrop as blurred edges are looked for (kRampZone).
constexpr int kWidestBlend = 32;

// An edge between two parts of the figure is no mix with the backdrop, however well the backdrop and one of
// them explain its colour (the border of a cream check and a dark green one): a pixel flagged for parting
// `inside` the outline that is a blend of neighbours up to kPartEdgeSpan away, neither of them parted,
// backdrop or near its colour (but for a green part, which may lie that near), stays whole.
void keepPartEdges(const Scope& scope, const Found& found, const std::vector<quint8>& inside,
                   GreenSorted& sorted) {
    const std::vector<quint8> wasParted = sorted.ramp;
    const auto width = std::size_t(scope.width);
    const auto end = [&](std::size_t j) {
        return !wasParted[j] && !found.isBackdrop[j] && !found.plain[j] &&
               (sorted.greenParts.pixels[j] ||
                farFromBackdrop(scope.source, scope.field, scope.box.topLeft(), j));
    };
    for (std::size_t i = 0; i < scope.n; ++i) {
        if (wasParted[i] && inside[i] &&
            blendOfNeighbours(scope.source, int(i % width), int(i / width), kPartEdgeSpan, end)) {
            sorted.ramp[i] = 0;
        }
    }
}

// What keepEdgesBesideParts reads around a thin mix.
struct AroundMix {
    const Scope& scope;
    const Found& found;
    const std::vector<quint8>& greenParts;
    const std::vector<quint8>& seeThrough;

    Rgb groundAt(int u, int v) const { return scope.field.at(scope.box.left() + u, scope.box.top() + v).rgb; }

    // Whether a pixel lies on the line between the backdrop and `colour`.
    bool mixAt(int u, int v, const uchar* colour) const {
        return mixes(scope.view.at(u, v), colour, groundAt(u, v));
    }

    // How far beyond a mix the backdrop lies at most, when `colour` lies in direction (dx, dy): a blend runs
    // at an even pace (motion blur), so the way from the pixel to the first pixel of the colour whole, which
    // holds 1 - share of it, sets the way on to the backdrop, which holds the share.
    float blendBeyond(int x, int y, int dx, int dy, const uchar* colour) const {
        const float share = mixOf(scope.view.at(x, y), colour, groundAt(x, y)).share;
        int whole = 1;
        for (; whole < kMixReach; ++whole) {
            const int u = x + whole * dx;
            const int v = y + whole * dy;
            if (u < 0 || v < 0 || u >= scope.view.width || v >= scope.view.height ||
                mixOf(scope.view.at(u, v), colour, groundAt(u, v)).share >= kWhole) {
                break;
            }
        }
        return share * float(whole) / std::max(1 - share, 1 - kWhole);
    }

    // Whether the backdrop lies within `reach` (at most kWidestBlend) of (x, y).
    bool backdropWithin(int x, int y, int reach) const {
        reach = std::min(reach, kWidestBlend);
        for (int v = std::max(0, y - reach); v <= std::min(scope.view.height - 1, y + reach); ++v) {
            for (int u = std::max(0, x - reach); u <= std::min(scope.view.width - 1, x + reach); ++u) {
                if (found.isBackdrop[std::size_t(v) * std::size_t(scope.view.width) + std::size_t(u)]) {
                    return true;
                }
            }
        }
        return false;
    }

    // Whether a part lies within kMixStep on from (x, y) in direction (dx, dy): a green part, or one the
    // backdrop does not show through.
    bool partWithin(int x, int y, int dx, int dy) const {
        for (int r = 1; r <= kMixStep; ++r) {
            const int u = x + r * dx;
            const int v = y + r * dy;
            if (u < 0 || v < 0 || u >= scope.view.width || v >= scope.view.height) {
                return false;
            }
            const std::size_t j = std::size_t(v) * std::size_t(scope.view.width) + std::size_t(u);
            if (found.isBackdrop[j] || found.plain[j]) {
                return false;
            }
            if (greenParts[j] || !seeThrough[j]) {
                return true;
            }
        }
        return false;
    }

    // Whether, from (x, y) in direction (dx, dy), the backdrop comes before a part next to the pixel.
    bool backdropFirst(int x, int y, int dx, int dy, const uchar* colour) const {
        const float own = fromGround(scope.view.at(x, y), groundAt(x, y));
        for (int r = 1; r <= kMixReach; ++r) {
            const int u = x + r * dx;
            const int v = y + r * dy;
            if (u < 0 || v < 0 || u >= scope.view.width || v >= scope.view.height) {
                return true;
            }
            const std::size_t j = std::size_t(v) * std::size_t(scope.view.width) + std::size_t(u);
            if (found.isBackdrop[j] || found.plain[j]) {
                return true;
            }
            // A green part of the pixel's own colour is the patch the pixel lies in (a flat emerald check is
            // as good a mix of a white one beside it and the backdrop): no backdrop lies between them.
            if (greenParts[j]) {
                return r > kMixStep &&
                       channelApart(rgbOf(scope.view.at(u, v)), rgbOf(scope.view.at(x, y))) > float(kSettled);
            }
            if (!seeThrough[j]) {
                if (r <= kMixStep || float(r) > float(kMixStep) + blendBeyond(x, y, -dx, -dy, colour)) {
                    return false;
                }
                // The backdrop lies between only where each pixel passed is a mix of it with the colour or
                // with the part.
                const uchar* part = scope.view.at(u, v);
                for (int k = 1; k < r; ++k) {
                    if (!mixAt(x + k * dx, y + k * dy, colour) && !mixAt(x + k * dx, y + k * dy, part)) {
                        return false;
                    }
                }
                return true;
            }
            // A mix with less of the colour leads on to the backdrop, unless a part follows at once (a green
            // part, or one the backdrop does not show through) and no backdrop lies as near as the blend
            // could reach: compression darkens the border of a flat green patch (an emerald check beside a
            // white one, or the trousers below it) to a mix with less of the colour than the patch itself,
            // and far inside the figure that border is no mix at all.
            if (mixAt(u, v, colour) && fromGround(scope.view.at(u, v), groundAt(u, v)) <= own - kPartLeast) {
                return !partWithin(u, v, dx, dy) ||
                       backdropWithin(x, y, kMixStep + int(std::ceil(blendBeyond(x, y, -dx, -dy, colour))));
            }
        }
        return true;
    }
};

// A thin mix inside the outline lies between the colour it is made of and the backdrop: straight on from it,
// away from that colour, comes the backdrop (or a pixel of its colour, or a mix with less of the colour).
// Where a part comes first, within kMixStep (a green part, or one the backdrop does not show through: a hat
// over hair, a ball held before the trousers, a near green shirt behind a hand, a navy check beside a
// sliver of a dark green one), the pixel is the edge between two parts, which compression's coarser colour
// moved off the line between them: it stays whole. Further on, such a part ends a mix only where every
// pixel before it is a mix of the backdrop with the colour or with the part itself (a blurred sleeve's
// plateau beside the body, a hand's blurred edge): one that is neither (the border of a navy check and a
// sliver of a dark green one as bright as the backdrop) shows that no backdrop lies between, and the pixel
// is a part of its own, however well its colour reads as a mix. So does a part further off than the blend
// could reach: a blend that turns into the colour within a pixel or two ends at the backdrop as soon. A
// green-looking pixel that is a part of its own is a green part (an emerald check, which is as good a mix
// of the white one beside it and the backdrop).
void keepEdgesBesideParts(const Scope& scope, const Found& found, const std::vector<quint8>& inside,
                          const std::vector<quint8>& seeThrough, GreenSorted& sorted) {
    const View& bitmap = scope.view;
    const AroundMix around{scope, found, sorted.greenParts.pixels, seeThrough};
    std::vector<std::size_t> green;
    for (std::size_t i = 0; i < scope.n; ++i) {
        if (!sorted.ramp[i] || !sorted.thin[i] || !inside[i]) {
            continue;
        }
        const int x = int(i % std::size_t(bitmap.width));
        const int y = int(i / std::size_t(bitmap.width));
        const uchar* end = &sorted.ends[4 * i];
        bool seen = false;
        const bool mix =
            anyAround(bitmap, x, y, kMixStep, kMixReach, kMixStep, [&](int u, int v, int dx, int dy) {
                const uchar* colour = bitmap.at(u, v);
                if (colour[0] != end[0] || colour[1] != end[1] || colour[2] != end[2]) {
                    return false;
                }
                seen = true;
                return around.backdropFirst(x, y, -dx, -dy, colour);
            });
        if (seen && !mix) {
            sorted.ramp[i] = 0;
            if (greenExcessOf(bitmap.at(x, y)) >= kGreenPart) {
                green.push_back(i);
            }
        }
    }
    // Only now: each pixel's look reads the green parts as they were, whichever pixel it came to first.
    for (const std::size_t i : green) {
        sorted.greenParts.pixels[i] = 255;
    }
}

// The colour of the green part nearest a pixel along the eight directions, within `reach`, or none.
const uchar* greenPartNear(const View& bitmap, const std::vector<quint8>& parts, int x, int y, int reach) {
    const uchar* nearest = nullptr;
    anyAround(bitmap, x, y, 1, reach, 1, [&](int u, int v, int, int) {
        if (parts[std::size_t(v) * std::size_t(bitmap.width) + std::size_t(u)]) {
            nearest = bitmap.at(u, v);
        }
        return nearest != nullptr;
    });
    return nearest;
}

}  // namespace

// Step 9, on green: next to a green part, a green-looking pixel may still be a thin mix of the backdrop and
// some other part (a cuff swung past the sleeve): it is whichever of the two mixes it lies nearer. A thin mix
// runs on as a trail (a pale cuff swung past a sleeve), further than the colour it is made of can be seen
// from: a green-looking pixel next to one is a mix of the same colour where that explains it, and better than
// the green part near it does.
void findThinMixes(const Scope& scope, const Found& found, const Outline& outline, const GreenZones& zones,
                   const SeenThrough& seen, GreenSorted& sorted) {
    const View& view = scope.view;
    const std::vector<quint8>& greenParts = sorted.greenParts.pixels;
    // A thin mix is green-looking, next to a green part, where the backdrop can show through.
    const auto mayBeThin = [&](std::size_t i, const uchar* px) {
        return !found.isBackdrop[i] && !greenParts[i] && sorted.greenNear[i] && seen.seeThrough[i] &&
               greenExcessOf(px) >= kGreenPart;
    };
    for (int y = 0; y < scope.height; ++y) {
        const Field::Row grounds = scope.field.row(scope.box.top() + y);
        for (int x = 0; x < scope.width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(scope.width) + std::size_t(x);
            const uchar* px = view.at(x, y);
            if (!mayBeThin(i, px)) {
                continue;
            }
            const Rgb ground = grounds.at(scope.box.left() + x).rgb;
            const Mix with = mixedWith(view, zones.mixable, x, y, ground, 0);
            if (!with.colour) {
                continue;
            }
            const uchar* part = greenPartNear(view, greenParts, x, y, kSpillReach);
            if (!part || with.miss < mixOf(px, part, ground).miss) {
                sorted.ramp[i] = 1;
                sorted.thin[i] = 1;
                std::memcpy(&sorted.ends[4 * i], with.colour, 3);
                sorted.ends[4 * i + 3] = 255;
            }
        }
    }
    std::vector<std::size_t> stack;
    for (std::size_t i = 0; i < scope.n; ++i) {
        if (sorted.thin[i]) {
            stack.push_back(i);
        }
    }
    grow(stack, scope.width, scope.height, [&](std::size_t from, std::size_t to) {
        const int x = int(to % std::size_t(scope.width));
        const int y = int(to / std::size_t(scope.width));
        const uchar* px = view.at(x, y);
        if (sorted.thin[to] || !mayBeThin(to, px)) {
            return false;
        }
        const Rgb ground = scope.field.at(scope.box.left() + x, scope.box.top() + y).rgb;
        const Mix mix = mixOf(px, &sorted.ends[4 * from], ground);
        const float aside = mixAside(px, ground);
        const uchar* part = greenPartNear(view, greenParts, x, y, kSpillReach);
        if (!mix.colour || mix.share >= kWhole || mix.miss > aside * aside ||
            (part && mixOf(px, part, ground).miss <= mix.miss)) {
            return false;
        }
        sorted.thin[to] = 1;
        sorted.ramp[to] = 1;
        std::memcpy(&sorted.ends[4 * to], &sorted.ends[4 * from], 4);
        return true;
    });
    keepPartEdges(scope, found, outline.inside, sorted);
    keepEdgesBesideParts(scope, found, outline.inside, seen.seeThrough, sorted);
    sorted.lines = greenLinesOf(view, scope.field, scope.box.topLeft(), greenParts, sorted.greenNear,
                                outline.inside, found.isBackdrop);
}

}  // namespace orvik::PetImageMaker::matte
