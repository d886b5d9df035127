#include <QtGlobal>
#include <optional>
#include <utility>
#include <vector>

#include "generation/matte/Limits.h"
#include "generation/matte/Mixes.h"
#include "generation/matte/Steps.h"

namespace orvik::PetImageMaker::matte {

namespace {

// A part either side of a speckle lies within the outline's width; a speckle of compression is at most a
// 4 × 4 block of pixels.
constexpr int kBetweenReach = kBand;
constexpr std::size_t kSpeckle = 16;

}  // namespace

// Step 10, on green: a speckle of the inside (a pocket of no more than kSpeckle pixels) that looks like the
// backdrop, or like a mix with it, between two parts that both differ from the backdrop, each within
// kBetweenReach, is no mix with the backdrop: compression, which keeps colour at half the resolution, moved
// the edge between two parts near the backdrop's colour (a near green shirt beside a hand, a ball's edge
// before the trousers), or left a speck of it in a part close to the backdrop's colour (a cape, a hat's
// brim). It stays whole, of the two parts' colours as written: its own is the backdrop's. A part here is a
// pixel of the figure, not parted, whose look lies beyond kGroundChannel of the backdrop, and no
// green-looking edge (but of a green part): the rim of a pocket of the backdrop mixes the backdrop's green
// in. A larger pocket is a hole of the backdrop, or a blurred edge, which blur mixes with the parts around it
// (between a hand, a cuff and the body).
std::vector<Between> keepSpecklesBetweenParts(const Scope& scope, const Outline& outline, Found& found,
                                              GreenSorted& sorted) {
    const int width = scope.width;
    const int height = scope.height;
    const View& view = scope.view;
    const Field& field = scope.field;
    const QRect& box = scope.box;
    const std::vector<quint8>& isBackdrop = found.isBackdrop;
    const std::vector<quint8>& kind = found.kind;
    std::vector<quint8>& plain = found.plain;
    const std::vector<quint8>& inside = outline.inside;
    const AlphaMask& greenParts = sorted.greenParts;
    std::vector<quint8>& ramp = sorted.ramp;
    std::vector<Between> between;
    const auto mixLike = [&](std::size_t i) { return !isBackdrop[i] && (ramp[i] || plain[i]); };
    const auto insideMix = [&](std::size_t i) { return inside[i] && mixLike(i); };
    // Speckles: pockets of such pixels in the inside, kSpeckle or fewer.
    std::vector<std::size_t> speckles;
    forEachRegion(width, height, insideMix, [&](const std::vector<std::size_t>& pocket) {
        if (pocket.size() <= kSpeckle) {
            speckles.insert(speckles.end(), pocket.begin(), pocket.end());
        }
    });
    // The first part met from (x, y) in direction (dx, dy) past pixels like the backdrop, within
    // kBetweenReach.
    const auto partFrom = [&](int x, int y, int dx, int dy) -> std::optional<std::size_t> {
        for (int r = 1; r <= kBetweenReach; ++r) {
            const int u = x + r * dx;
            const int v = y + r * dy;
            if (u < 0 || v < 0 || u >= width || v >= height) {
                return std::nullopt;
            }
            const std::size_t j = std::size_t(v) * std::size_t(width) + std::size_t(u);
            if (mixLike(j)) {
                continue;
            }
            const Rgb ground = field.at(box.left() + u, box.top() + v).rgb;
            if (isBackdrop[j] || kind[j] != kFigure ||
                (greenExcessOf(view.at(u, v)) >= kGreenPart && !greenParts.pixels[j] &&
                 !settled(view, u, v)) ||
                fromGround(meanAround(view, u, v), ground) <= kGroundChannel) {
                return std::nullopt;
            }
            return j;
        }
        return std::nullopt;
    };
    for (const std::size_t i : speckles) {
        const int x = int(i % std::size_t(width));
        const int y = int(i / std::size_t(width));
        for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}, std::pair{1, -1}}) {
            if (const auto one = partFrom(x, y, dx, dy)) {
                if (const auto other = partFrom(x, y, -dx, -dy)) {
                    between.push_back({i, *one, *other});
                    break;
                }
            }
        }
    }
    for (const Between& b : between) {
        ramp[b.at] = 0;
        plain[b.at] = 0;
    }
    return between;
}

}  // namespace orvik::PetImageMaker::matte
