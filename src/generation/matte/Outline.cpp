#include <QtGlobal>
#include <vector>

#include "generation/matte/Limits.h"
#include "generation/matte/Pixels.h"
#include "generation/matte/Steps.h"

namespace orvik::PetImageMaker::matte {

// Step 4: figure pixels within kBand of the backdrop are the outline, parted into figure and backdrop by the
// last step; the rest of the figure is its inside.
Outline findOutline(const Scope& scope, const Found& found) {
    Outline made;
    const std::vector<quint8> outline = zoneOf(scope.width, scope.height, kBand, flagsOf(found.isBackdrop));
    // Where a cast shadow lies within reach: only there is the shadow what shows through an edge.
    made.shadowNear = zoneOf(scope.width, scope.height, kReach,
                             [backdropAt = found.isBackdrop.data(), kindAt = found.kind.data()](
                                 std::size_t i) { return (backdropAt[i] != 0) & (kindAt[i] == kShadeLike); });
    made.inside.resize(scope.n);
    for (std::size_t i = 0; i < scope.n; ++i) {
        made.inside[i] = !found.isBackdrop[i] && !outline[i];
    }
    return made;
}

}  // namespace orvik::PetImageMaker::matte
