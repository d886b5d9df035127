#include <QtGlobal>
#include <cstdlib>
#include <vector>

#include "generation/matte/Limits.h"
#include "generation/matte/Mixes.h"
#include "generation/matte/Steps.h"

namespace orvik::PetImageMaker::matte {

namespace {

// How far (levels, in every channel) a green part's pixel in the smear zone may lie from the part's colour:
// about what compression's speckle does to a flat colour.
constexpr int kPartColour = 8;

}  // namespace

// Step 8, on green: a green part runs on into the smear zone in its own colour (a cape's tip, a hat's brim, a
// blurred sleeve's edge): what joins it there within kPartColour of the colour it has where it leaves its
// core, flat there, is the part too.
void growGreenParts(const Scope& scope, const Found& found, const std::vector<quint8>& smeared,
                    GreenSorted& sorted) {
    const int width = scope.width;
    const int height = scope.height;
    const std::size_t n = scope.n;
    const View& view = scope.view;
    const std::vector<quint8>& isBackdrop = found.isBackdrop;
    const std::vector<quint8>& ramp = sorted.ramp;
    AlphaMask& greenParts = sorted.greenParts;
    std::vector<quint32> seed(n, 0);
    std::vector<std::size_t> stack;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (greenParts.pixels[i] && besideFlagged(smeared, width, height, x, y) &&
                settled(view, x, y, kPartColour)) {
                seed[i] = quint32(i);
                stack.push_back(i);
            }
        }
    }
    grow(stack, width, height, [&](std::size_t from, std::size_t to) {
        if (greenParts.pixels[to] || isBackdrop[to] || ramp[to] || !smeared[to]) {
            return false;
        }
        const std::size_t at = seed[from];
        const uchar* px = view.at(int(to % std::size_t(width)), int(to / std::size_t(width)));
        const uchar* own = view.at(int(at % std::size_t(width)), int(at / std::size_t(width)));
        if (greenExcessOf(px) < kGreenPart) {
            return false;
        }
        for (std::size_t c = 0; c < 3; ++c) {
            if (std::abs(int(px[c]) - int(own[c])) > kPartColour) {
                return false;
            }
        }
        greenParts.pixels[to] = 255;
        seed[to] = quint32(at);
        return true;
    });
    sorted.greenNear = zoneOf(width, height, kSpillReach, flagsOf(greenParts.pixels));
}

}  // namespace orvik::PetImageMaker::matte
