#include <QtGlobal>
#include <vector>

#include "generation/matte/Limits.h"
#include "generation/matte/Mixes.h"
#include "generation/matte/Steps.h"

namespace orvik::PetImageMaker::matte {

// How far compression smears the backdrop's green: a pixel that far in shows the figure's own colour. Six
// pixels is most of a block of 8 chroma samples at half the resolution.
constexpr int kSmear = 6;
// How far from the backdrop a pixel may lie on a blurred edge: the widest motion blur looked for, within
// the reach a ramp is followed over.
constexpr int kRampZone = 32;

// Step 5, on green: the colours a green-looking pixel may be a thin mix of with the backdrop (no backdrop,
// not green-looking, settled), and the zones around the backdrop where its green spills or smears. Pockets of
// the backdrop's own colour between parts count as backdrop here: the mixes around them are no green part.
// A part of the backdrop's hue that stays smears its green alike.
GreenZones findGreenZones(const Scope& scope, const Found& found) {
    const int width = scope.width;
    const int height = scope.height;
    const std::vector<quint8>& isBackdrop = found.isBackdrop;
    // Only a green-looking pixel asks, so only colours within its reach are looked at.
    std::vector<quint8> greenLooking(scope.n);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            greenLooking[i] = !isBackdrop[i] && greenExcessOf(scope.view.at(x, y)) >= kGreenPart;
        }
    }
    const std::vector<quint8> asked = zoneOf(width, height, kMixReach, flagsOf(greenLooking));
    GreenZones zones;
    zones.mixable.assign(scope.n, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            zones.mixable[i] = asked[i] && !isBackdrop[i] && !greenLooking[i] && settled(scope.view, x, y);
        }
    }
    const auto ground = [backdropAt = isBackdrop.data(), plainAt = found.plain.data()](std::size_t i) {
        return (backdropAt[i] | plainAt[i]) != 0;
    };
    zones.spillZone = zoneOf(width, height, kSpillReach, ground);
    zones.smeared = zoneOf(width, height, kSmear, ground);
    zones.rampZone = zoneOf(width, height, kRampZone, ground);
    zones.hueSmear = zoneOf(width, height, kSmear,
                            [kindAt = found.kind.data(), backdropAt = isBackdrop.data()](std::size_t i) {
                                return kindAt[i] == kShadeLike && backdropAt[i] == 0;
                            });
    return zones;
}

}  // namespace orvik::PetImageMaker::matte
