#include <QtGlobal>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "generation/matte/BackdropMatte.h"
#include "generation/matte/Limits.h"
#include "generation/matte/Steps.h"

namespace orvik::PetImageMaker {

std::array<int, 3> ringMedian(const QImage& bitmap) {
    std::array<std::array<qsizetype, 256>, 3> histogram{};
    qsizetype total = 0;
    const int width = bitmap.width();
    const int height = bitmap.height();
    for (int y = 0; y < height; ++y) {
        const uchar* row = bitmap.constScanLine(y);
        const bool wholeRow = y < 2 || y >= height - 2;
        for (int x = 0; x < width; x = wholeRow || x + 1 < 2 || x + 1 >= width - 2 ? x + 1 : width - 2) {
            for (std::size_t c = 0; c < 3; ++c) {
                ++histogram[c][row[4 * x + int(c)]];
            }
            ++total;
        }
    }
    std::array<int, 3> median{};
    for (std::size_t c = 0; c < 3; ++c) {
        qsizetype seen = 0;
        int value = 0;
        while (value < 255 && (seen += histogram[c][std::size_t(value)]) <= total / 2) {
            ++value;
        }
        median[c] = value;
    }
    return median;
}

namespace matte {

// Step 1: the backdrop is learnt from what lies clear of the lift's outline, which the lift draws blurred.
// Everything else is worked out in the box that holds the figure and whatever else the backdrop's cells
// show, with room around it for the backdrop that frames it.
Learnt learnBackdrop(const QImage& whole, const AlphaMask& held) {
    const int clearance = 2 * protectRadius(whole.width(), whole.height());
    const QRect heldBox = solidBounds(held, clearance);
    std::vector<quint8> sample = protectedZone(cropped(held, heldBox), clearance);
    for (quint8& flag : sample) {
        flag = !flag;
    }
    Field field(whole, heldBox, sample, ringMedian(whole));
    const int room = clearance + kSpillReach + kReach + kBand;
    const QRect box = (heldBox | field.unsettled()).adjusted(-room, -room, room, room) & whole.rect();
    std::vector<quint8> boxSample(std::size_t(box.width()) * std::size_t(box.height()), 1);
    for (int y = heldBox.top(); y <= heldBox.bottom(); ++y) {
        std::memcpy(boxSample.data() + std::size_t(y - box.top()) * std::size_t(box.width()) +
                        std::size_t(heldBox.left() - box.left()),
                    sample.data() + std::size_t(y - heldBox.top()) * std::size_t(heldBox.width()),
                    std::size_t(heldBox.width()));
    }
    return {std::move(field), box, std::move(boxSample)};
}

namespace {

// A closed region is judged against the backdrop learnt under it in at most kRounds rounds, each learning
// its cells from what the round before found of it: what a round finds may hold too few pixels of a cell
// to learn it, so the next finds more; once a part of the region is found, the rest fades into it and goes
// with the regions' own rule, and further rounds would only cost.
constexpr int kRounds = 4;
// A closed region smaller than a cell is left to the first look: a blotch closed in by parts (in a blurred
// sleeve) lies among cells that learn, if at all, from the mixes at those parts' edges.
constexpr std::size_t kClosedLeast = std::size_t(Field::kCellSide) * std::size_t(Field::kCellSide);

}  // namespace

// The lift may hold light on the backdrop (a hot spot) that the regions found to be backdrop. A region of the
// backdrop's hue closed in by the figure (a gap between an arm and the body in that light) meets no backdrop
// for a fade to reach it: it is judged against the backdrop under the figure learnt again from what the
// regions found, and is backdrop where it lies within the grain of that.
bool judgeClosedRegions(const QImage& whole, const Scope& scope, const Grain& grain, Found& found) {
    const int width = scope.width;
    const int height = scope.height;
    std::vector<quint8>& isBackdrop = found.isBackdrop;
    std::vector<quint8>& kind = found.kind;
    std::vector<std::size_t> closed;
    forEachRegion(
        width, height, [&](std::size_t i) { return kind[i] == kShadeLike && !isBackdrop[i]; },
        [&](const std::vector<std::size_t>& region) {
            if (region.size() < kClosedLeast) {
                return;
            }
            for (const std::size_t i : region) {
                const int x = int(i % std::size_t(width));
                const int y = int(i / std::size_t(width));
                if ((x > 0 && isBackdrop[i - 1]) || (x + 1 < width && isBackdrop[i + 1]) ||
                    (y > 0 && isBackdrop[i - std::size_t(width)]) ||
                    (y + 1 < height && isBackdrop[i + std::size_t(width)])) {
                    return;
                }
            }
            closed.insert(closed.end(), region.begin(), region.end());
        });
    if (closed.empty()) {
        return false;
    }
    Field under = scope.field;
    bool gained = false;
    for (int round = 0; round < kRounds; ++round) {
        under.relearn(whole, scope.box, isBackdrop);
        bool more = false;
        for (const std::size_t i : closed) {
            if (!isBackdrop[i] &&
                withinGrain(scope.view, int(i % std::size_t(width)), int(i / std::size_t(width)),
                            scope.box.topLeft(), under, grain)) {
                isBackdrop[i] = 1;
                kind[i] = kBackdropLike;
                more = true;
            }
        }
        if (!more) {
            break;
        }
        gained = true;
    }
    return gained;
}

Scope::Scope(const QImage& whole, const Learnt& learnt, PetBackdrop backdropKind)
    : backdrop(backdropKind),
      frameSize(whole.size()),
      box(learnt.box),
      field(learnt.field),
      source(whole.constScanLine(box.top()) + 4 * std::size_t(box.left()), box.width(), box.height(),
             whole.bytesPerLine(), whole.format()),
      view(source),
      width(source.width()),
      height(source.height()),
      n(std::size_t(width) * std::size_t(height)) {}

}  // namespace matte

}  // namespace orvik::PetImageMaker
