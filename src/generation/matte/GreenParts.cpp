#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <vector>

#include "generation/matte/Limits.h"
#include "generation/matte/Mixes.h"
#include "generation/matte/Steps.h"

namespace orvik::PetImageMaker::matte {

namespace {

// A green part holds at least this share (one in so many) of the frame's pixels: 230 pixels of a 720p
// frame, the size of an eye, more than compression's green speckle makes.
constexpr qint64 kGreenPartShare = 4000;
// A thin mix holds at least this much of the colour it is made of: a near green may lie as close to a thin
// mix with less of it.
constexpr float kMixLeast = 0.3F;

// Clears every region of flagged pixels (joined left, right, up and down) with fewer than `least` pixels.
void dropSmallRegions(std::vector<quint8>& flags, int width, int height, qint64 least) {
    forEachRegion(width, height, flagsOf(flags), [&](const std::vector<std::size_t>& region) {
        if (qint64(region.size()) < least) {
            for (const std::size_t i : region) {
                flags[i] = 0;
            }
        }
    });
}

// Marks pixel `i` as parted towards `colour` (RGB), along a ramp or as a thin mix.
void leadTo(GreenSorted& sorted, std::size_t i, const uchar* colour) {
    sorted.ramp[i] = 1;
    std::memcpy(&sorted.ends[4 * i], colour, 3);
    sorted.ends[4 * i + 3] = 255;
}

}  // namespace

// Step 7, on green: what each green-looking pixel of the figure is. On a ramp that reaches the backdrop it is
// parted towards the colour the ramp leads to; where the backdrop shows through it may be a thin mix of the
// backdrop and a colour near it, unless it meets that colour through a sharp edge; otherwise, beyond the
// smear zone (or within it, where it met the colour sharply), it is a green part. A green patch too
// small to be a part is the plateau of a thin mix, where a pale part swept over the backdrop. A thin green
// part (a hat's brim) is kept: mixes are told from it by their colour.
GreenSorted findGreenParts(const Scope& scope, const Found& found, const GreenZones& zones,
                           const SeenThrough& seen) {
    const int width = scope.width;
    const int height = scope.height;
    const std::size_t n = scope.n;
    const View& view = scope.view;
    const QRect& box = scope.box;
    const std::vector<quint8>& isBackdrop = found.isBackdrop;
    const Ramps& ramps = seen.ramps;
    GreenSorted sorted;
    sorted.ramp.assign(n, 0);
    sorted.ends.assign(4 * n, 0);
    sorted.thin.assign(n, 0);
    const std::vector<quint8> mixableNear = zoneOf(width, height, kMixReach, flagsOf(zones.mixable));
    sorted.greenParts = AlphaMask{std::vector<quint8>(n, 0), width, height};
    for (int y = 0; y < height; ++y) {
        const Field::Row grounds = scope.field.row(box.top() + y);
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (isBackdrop[i]) {
                continue;
            }
            const uchar* px = view.at(x, y);
            const Rgb ground = grounds.at(box.left() + x).rgb;
            const QPoint step(ramps.dx[i], ramps.dy[i]);
            if (ramps.on(i) && rampReachesBackdrop(ramps, isBackdrop, found.plain, height, x, y, step)) {
                const uchar* end =
                    rampEnd(view, ramps, isBackdrop, x, y,
                            QPoint(std::clamp(step.x(), -1, 1), std::clamp(step.y(), -1, 1)), ground);
                // A ramp whose pixel already is the colour it leads to is the part itself.
                if (mixOf(px, end, ground).share < kWhole) {
                    leadTo(sorted, i, end);
                    continue;
                }
            }
            if (greenExcessOf(px) < kGreenPart) {
                continue;
            }
            bool sharp = false;
            if (found.kind[i] == kFigure && seen.seeThrough[i] && mixableNear[i]) {
                if (const Mix with = mixedWith(view, zones.mixable, x, y, ground, kMixLeast);
                    thinMix(view, scope.field, box.topLeft(), x, y, with, sharp)) {
                    leadTo(sorted, i, with.colour);
                    sorted.thin[i] = 1;
                    continue;
                }
            }
            // In the smear zone too where it meets the colour beside it sharply (a green check at a garment's
            // side): compression's smear leaves no flat patch with a sharp edge.
            sorted.greenParts.pixels[i] = !zones.smeared[i] || sharp ? 255 : 0;
        }
    }
    dropSmallRegions(
        sorted.greenParts.pixels, width, height,
        std::max<qint64>(1, qint64(scope.frameSize.width()) * scope.frameSize.height() / kGreenPartShare));
    return sorted;
}

}  // namespace orvik::PetImageMaker::matte
