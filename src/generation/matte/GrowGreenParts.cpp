#include <QtGlobal>
#include <vector>

#include "generation/matte/Limits.h"
#include "generation/matte/Mixes.h"
#include "generation/matte/Steps.h"

namespace orvik::PetImageMaker::matte {

// How far (levels, in every channel) a green part's pixel in the smear zone may lie from the part's colour:
// about what compression's speckle does to a flat colour.
constexpr int kPartColour = 8;

// Step 8, on green: a green part runs on into the smear zone in its own colour (a cape's tip, a hat's brim, a
// blurred sleeve's edge): what joins it there within kPartColour of the colour it has where it leaves its
// core, flat there, is the part too, though it read as a thin mix (an emerald check's edge by the backdrop).
void growGreenParts(const Scope& scope, const Found& found, const std::vector<quint8>& smeared,
                    GreenSorted& sorted) {
    const int width = scope.width;
    const View& view = scope.view;
    std::vector<quint8>& parts = sorted.greenParts.pixels;
    std::vector<quint32> seed(scope.n, 0);
    std::vector<std::size_t> stack;
    for (int y = 0; y < scope.height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (parts[i] && besideFlagged(smeared, width, scope.height, x, y) &&
                settled(view, x, y, kPartColour)) {
                seed[i] = quint32(i);
                stack.push_back(i);
            }
        }
    }
    grow(stack, width, scope.height, [&](std::size_t from, std::size_t to) {
        if (parts[to] || found.isBackdrop[to] || (sorted.ramp[to] && !sorted.thin[to]) || !smeared[to]) {
            return false;
        }
        const std::size_t at = seed[from];
        const uchar* px = view.at(int(to % std::size_t(width)), int(to / std::size_t(width)));
        const uchar* own = view.at(int(at % std::size_t(width)), int(at / std::size_t(width)));
        if (greenExcessOf(px) < kGreenPart || channelApart(rgbOf(px), rgbOf(own)) > kPartColour) {
            return false;
        }
        parts[to] = 255;
        sorted.ramp[to] = 0;
        sorted.thin[to] = 0;
        seed[to] = quint32(at);
        return true;
    });
    sorted.greenNear = zoneOf(width, scope.height, kSpillReach, flagsOf(parts));
}

}  // namespace orvik::PetImageMaker::matte
