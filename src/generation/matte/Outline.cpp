#include <QtGlobal>
#include <vector>

#include "generation/matte/Blends.h"
#include "generation/matte/Limits.h"
#include "generation/matte/Mixes.h"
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

// Step 4, on green, too: a plain pixel of the inside may be a gap of the backdrop between two parts (a slit
// between a cuff and the body), cut out like the outline. One that is a blend of two parts beside it, both
// settled, neither plain nor near the backdrop's colour, and that the blend explains better than the
// backdrop does, is the edge between them instead, which compression pulled within kGroundChannel of the
// backdrop (a dark green check's border with an emerald one): it stays. A slit beside a cuff lies nearer
// the backdrop than any blend of the cuff with what is beside it.
void keepPlainOffPartEdges(const Scope& scope, const Outline& outline, Found& found) {
    const int width = scope.width;
    const View& view = scope.view;
    const QPoint origin = scope.box.topLeft();
    std::vector<quint8>& plain = found.plain;
    const auto part = [&](std::size_t j) {
        return !plain[j] && !found.isBackdrop[j] && farFromBackdrop(scope.source, scope.field, origin, j) &&
               settled(view, int(j % std::size_t(width)), int(j / std::size_t(width)));
    };
    for (int y = 0; y < scope.height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (!plain[i] || !outline.inside[i]) {
                continue;
            }
            const Rgb own = rgbOf(view.at(x, y));
            const float ground = fromGround(own, scope.field.at(origin.x() + x, origin.y() + y).rgb);
            if (blendOfNeighbours(scope.source, x, y, kPartEdgeSpan, part, [&](const Rgb& a, const Rgb& b) {
                    return apartFromBlend(own, a, b) < ground * ground;
                })) {
                plain[i] = kPlainEdge;
            }
        }
    }
}

}  // namespace orvik::PetImageMaker::matte
