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
    const QImage& source = scope.source;
    const View& view = scope.view;
    const Field& field = scope.field;
    const QRect& box = scope.box;
    const std::vector<quint8>& isBackdrop = found.isBackdrop;
    const std::vector<quint8>& plain = found.plain;
    const std::vector<quint8>& kind = found.kind;
    const std::vector<quint8>& mixable = zones.mixable;
    const std::vector<quint8>& smeared = zones.smeared;
    const Ramps& ramps = seen.ramps;
    const std::vector<quint8>& seeThrough = seen.seeThrough;
    GreenSorted sorted;
    std::vector<quint8>& ramp = sorted.ramp;
    std::vector<uchar>& ends = sorted.ends;
    std::vector<quint8>& thin = sorted.thin;
    AlphaMask& greenParts = sorted.greenParts;
    ramp.assign(n, 0);
    ends.assign(4 * n, 0);
    thin.assign(n, 0);
    const std::vector<quint8> mixableNear = zoneOf(width, height, kMixReach, flagsOf(mixable));
    greenParts = AlphaMask{std::vector<quint8>(n, 0), width, height};
    for (int y = 0; y < height; ++y) {
        const uchar* row = source.constScanLine(y);
        const Field::Row grounds = field.row(box.top() + y);
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (isBackdrop[i]) {
                continue;
            }
            const QPoint step(ramps.dx[i], ramps.dy[i]);
            if (ramps.on(i) && rampReachesBackdrop(ramps, isBackdrop, plain, height, x, y, step)) {
                const Rgb ground = grounds.at(box.left() + x).rgb;
                const uchar* end =
                    rampEnd(view, ramps, isBackdrop, x, y,
                            QPoint(std::clamp(step.x(), -1, 1), std::clamp(step.y(), -1, 1)), ground);
                // A ramp whose pixel already is the colour it leads to is the part itself.
                if (mixOf(row + 4 * x, end, ground).share < kWhole) {
                    ramp[i] = 1;
                    std::memcpy(&ends[4 * i], end, 3);
                    ends[4 * i + 3] = 255;
                    continue;
                }
            }
            if (greenExcessOf(row + 4 * x) < kGreenPart) {
                continue;
            }
            bool sharp = false;
            if (kind[i] == kFigure && seeThrough[i] && mixableNear[i]) {
                if (const Mix with =
                        mixedWith(view, mixable, x, y, grounds.at(box.left() + x).rgb, kMixLeast);
                    thinMix(view, field, box.topLeft(), x, y, with, sharp)) {
                    ramp[i] = 1;
                    thin[i] = 1;
                    std::memcpy(&ends[4 * i], with.colour, 3);
                    ends[4 * i + 3] = 255;
                    continue;
                }
            }
            // In the smear zone too where it meets the colour beside it sharply (a green check at a garment's
            // side): compression's smear leaves no flat patch with a sharp edge.
            greenParts.pixels[i] = !smeared[i] || sharp ? 255 : 0;
        }
    }
    dropSmallRegions(
        greenParts.pixels, width, height,
        std::max<qint64>(1, qint64(scope.frameSize.width()) * scope.frameSize.height() / kGreenPartShare));
    return sorted;
}

}  // namespace orvik::PetImageMaker::matte
