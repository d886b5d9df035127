#include <QtGlobal>
#include <vector>

#include "generation/matte/Limits.h"
#include "generation/matte/Steps.h"

namespace orvik::PetImageMaker::matte {

// Step 6, on green: blurred edges, ramps near the backdrop that lead down to it. The backdrop in shade is a
// shadow or a garment, either of them whole. Then what of the figure the backdrop can show through: the
// green-looking pixels and ramps joined to it. A green part inside the figure (an eye) may look like a mix,
// but nothing is seen through it.
SeenThrough findRampsAndSeeThrough(const Scope& scope, const Found& found,
                                   const std::vector<quint8>& rampZone) {
    const int width = scope.width;
    const int height = scope.height;
    const std::size_t n = scope.n;
    const View& view = scope.view;
    const Field& field = scope.field;
    const QRect& box = scope.box;
    const std::vector<quint8>& isBackdrop = found.isBackdrop;
    const std::vector<quint8>& kind = found.kind;
    SeenThrough seen;
    Ramps& ramps = seen.ramps;
    std::vector<quint8>& seeThrough = seen.seeThrough;
    ramps = Ramps{std::vector<qint8>(n, 0), std::vector<qint8>(n, 0), width};
    for (int y = 0; y < height; ++y) {
        const Field::Row grounds = field.row(box.top() + y);
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (rampZone[i] && !isBackdrop[i] && kind[i] != kShadeLike) {
                if (const auto step = rampAt(view, x, y, grounds.at(box.left() + x).rgb)) {
                    ramps.dx[i] = qint8(step->x());
                    ramps.dy[i] = qint8(step->y());
                }
            }
        }
    }
    seeThrough.assign(n, 0);
    auto open = [&](std::size_t i) {
        if (isBackdrop[i] || seeThrough[i]) {
            return false;
        }
        return ramps.on(i) ||
               greenExcessOf(view.at(int(i % std::size_t(width)), int(i / std::size_t(width)))) >= kGreenPart;
    };
    std::vector<std::size_t> stack;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (!isBackdrop[i] && besideFlagged(isBackdrop, width, height, x, y) && open(i)) {
                seeThrough[i] = 1;
                stack.push_back(i);
            }
        }
    }
    grow(stack, width, height, [&](std::size_t, std::size_t to) {
        if (!open(to)) {
            return false;
        }
        seeThrough[to] = 1;
        return true;
    });
    return seen;
}

}  // namespace orvik::PetImageMaker::matte
