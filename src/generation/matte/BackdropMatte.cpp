#include "generation/matte/BackdropMatte.h"

#include <QtGlobal>
#include <optional>
#include <vector>

#include "generation/matte/Look.h"
#include "generation/matte/Steps.h"

namespace orvik::PetImageMaker {

namespace {

// Steps 2 and 3 over the box: the look of each pixel, which is let go once it has said what is backdrop.
matte::Found findBackdrop(const QImage& whole, const matte::Scope& scope,
                          const std::vector<quint8>& boxSample) {
    using namespace matte;
    Look look = lookOf(scope.source, scope.box.topLeft(), scope.field, boxSample);
    const Grain grain = grainOf(look, scope.backdrop == PetBackdrop::black);
    Found found;
    found.kind = kindsOf(look, grain);
    found.plain = std::move(look.plain);
    if (scope.backdrop == PetBackdrop::green) {
        keepPlainOnlyOffParts(scope.view, found.kind, found.plain);
    }
    const bool chromatic = scope.backdrop != PetBackdrop::black;
    found.isBackdrop = backdropOf(found.kind, look, chromatic, scope.width, scope.height);
    if (judgeClosedRegions(whole, scope, grain, found)) {
        found.isBackdrop = backdropOf(found.kind, look, chromatic, scope.width, scope.height);
    }
    return found;
}

}  // namespace

std::optional<QImage> backdropMatte(const QImage& frame, const AlphaMask& held, PetBackdrop backdrop) {
    using namespace matte;
    // Only read: a frame that already is premultiplied RGBA is not copied.
    const std::optional<QImage> whole = frame.format() == QImage::Format_RGBA8888_Premultiplied
                                            ? std::optional<QImage>(frame)
                                            : workingBitmap(frame);
    if (!whole || !held.sameSize(*whole) || solidBounds(held, 0).isEmpty()) {
        return std::nullopt;
    }
    Learnt learnt = learnBackdrop(*whole, held);
    const Scope scope(*whole, learnt, backdrop);
    Found found = findBackdrop(*whole, scope, learnt.sample);
    learnt.sample = {};
    const Outline outline = findOutline(scope, found);
    // What the green steps make; on black they stay empty, and the cut-out reads none of them.
    GreenZones zones;
    SeenThrough seen;
    GreenSorted sorted;
    std::vector<Between> between;
    if (backdrop == PetBackdrop::green) {
        zones = findGreenZones(scope, found);
        seen = findRampsAndSeeThrough(scope, found, zones.rampZone);
        zones.rampZone = {};  // each array goes as soon as no later step reads it
        sorted = findGreenParts(scope, found, zones, seen);
        seen.ramps = {};
        growGreenParts(scope, found, zones.smeared, sorted);
        zones.smeared = {};
        findThinMixes(scope, found, outline, zones, seen, sorted);
        sorted.thin = {};
        between = keepSpecklesBetweenParts(scope, outline, found, sorted);
    }
    return writeCutOut(scope, found, outline, zones, seen, sorted, between);
}

}  // namespace orvik::PetImageMaker
