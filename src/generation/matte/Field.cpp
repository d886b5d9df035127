#include "generation/matte/Field.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace orvik::PetImageMaker::matte {

namespace {

// The backdrop is learnt in cells of this many pixels a side: small enough to follow a light falloff or a
// vignette. A cell reads every kCellStep-th pixel in both directions (64 samples, enough for a median that
// grain does not move), and needs kCellLeast of backdrop (an eighth of them) to say its own colour; the
// others take their neighbours'.
constexpr int kCell = Field::kCellSide;
constexpr int kCellStep = 2;
constexpr std::size_t kCellLeast = 8;
// The backdrop's cells: those on the border within kSeedDistance (ΔE) of the ring's colour, and those
// reached from them by steps of at most kCellStepDistance between neighbouring cells. From one cell to the
// next a falloff of light and a vignette move a lit green backdrop by about half a ΔE, by 2 to 3.5 ΔE at
// most (5 or 6 levels of green), a black one by less than 2; a part of the figure the lift missed differs
// from the backdrop beside it by more. Near black 4 ΔE is about 13 levels of grey: there a part the lift
// missed whole stands apart only when it lies further than that from the backdrop.
constexpr float kSeedDistance = 12;
constexpr float kCellStepDistance = 4;
// A cell holds something besides the backdrop when kStrays of its pixels lie further from its median than
// grain takes a single pixel: more than one, which may be a speck of compression. What grain does is read
// from the frame: how far the kStrays-th furthest sample lies in all but one in kRareCells of the cells
// (which leaves out the few across the edge of a part the lift missed), and half as far again (kStrayMargin)
// for the rare cell beyond them. A part 18 levels off a grainy black backdrop stands apart from its grain,
// though a fixed limit set for the heaviest grain would let the backdrop's cells run on into it through a
// cell across its edge. Never nearer than kStrayLeast, which compression's rounding alone moves a pixel of a
// clean backdrop, nor further than kStray, beyond the heaviest grain.
constexpr std::size_t kRareCells = 50;
constexpr float kStrayMargin = 1.5F;
constexpr int kStrayLeast = 8;
constexpr int kStray = 24;
constexpr std::size_t kStrays = 2;

// At most one sample per kCellStep × kCellStep pixels of a cell.
constexpr std::size_t kSamples = std::size_t(kCell / kCellStep) * std::size_t(kCell / kCellStep);

}  // namespace

Field::Field(const QImage& bitmap, const QRect& box, const std::vector<quint8>& sample,
             const std::array<int, 3>& ring)
    : width_(bitmap.width()),
      height_(bitmap.height()),
      columns_((width_ + kCell - 1) / kCell),
      rows_((height_ + kCell - 1) / kCell),
      rgb_(std::size_t(columns_) * std::size_t(rows_), Rgb{}),
      lab_(rgb_.size()),
      busy_(rgb_.size(), 0) {
    static_assert(std::tuple_size_v<Samples::value_type> == kSamples);
    // Each cell's colour is the median of a grid of its backdrop pixels, each channel by itself: a part
    // of the figure that the lift missed, or a strip of something else, does not tint it.
    std::vector<int> reach(rgb_.size(), -1);
    std::vector<int> reaches;
    Samples values{};
    for (int cy = 0; cy < rows_; ++cy) {
        for (int cx = 0; cx < columns_; ++cx) {
            const std::size_t taken = sampleCell(bitmap, box, sample, cx, cy, values);
            if (taken >= kCellLeast) {
                const std::size_t i = std::size_t(cy) * std::size_t(columns_) + std::size_t(cx);
                reach[i] = learnCell(i, values, taken);
                reaches.push_back(reach[i]);
            }
        }
    }
    stray_ = kStray;
    if (!reaches.empty()) {
        const auto most = reaches.end() - std::ptrdiff_t(reaches.size() / kRareCells) - 1;
        std::nth_element(reaches.begin(), most, reaches.end());
        stray_ = std::clamp(int(kStrayMargin * float(*most)), kStrayLeast, kStray);
    }
    // A cell across an edge has a median between the two sides: only a cell of one colour is learnt from.
    std::vector<quint8> known(rgb_.size(), 0);
    bool any = false;
    for (std::size_t i = 0; i < rgb_.size(); ++i) {
        known[i] = reach[i] >= 0 && reach[i] <= stray_;
        busy_[i] = reach[i] > stray_;
        any = any || known[i];
    }
    settle();
    any = any && keepConnected(known, ring);
    for (std::size_t i = 0; i < rgb_.size(); ++i) {
        busy_[i] = busy_[i] || !known[i];
    }
    if (!any) {
        std::fill(rgb_.begin(), rgb_.end(), Rgb{float(ring[0]), float(ring[1]), float(ring[2])});
        std::fill(known.begin(), known.end(), quint8(1));
    }
    fillFromNeighbours(known);
    settle();
    axis(width_, columns_, xs_);
    axis(height_, rows_, ys_);
}

void Field::relearn(const QImage& bitmap, const QRect& box, const std::vector<quint8>& backdrop) {
    std::vector<quint8> known(rgb_.size(), 0);
    Samples values{};
    for (int cy = 0; cy < rows_; ++cy) {
        for (int cx = 0; cx < columns_; ++cx) {
            const std::size_t i = std::size_t(cy) * std::size_t(columns_) + std::size_t(cx);
            if (!busy_[i]) {
                known[i] = 1;
                continue;
            }
            const std::size_t taken = sampleCell(bitmap, box, backdrop, cx, cy, values);
            known[i] = taken >= kCellLeast && learnCell(i, values, taken) <= stray_;
        }
    }
    fillFromNeighbours(known);
    settle();
}

Field::Row Field::row(int y) const {
    const Axis& ay = ys_[std::size_t(y)];
    Row row;
    row.xs_ = &xs_;
    row.cells_.resize(std::size_t(columns_));
    for (int cx = 0; cx < columns_; ++cx) {
        const std::size_t a = std::size_t(ay.lower) * std::size_t(columns_) + std::size_t(cx);
        const std::size_t b = std::size_t(ay.upper) * std::size_t(columns_) + std::size_t(cx);
        row.cells_[std::size_t(cx)] = between(cell(a), cell(b), ay.t);
    }
    return row;
}

Field::Colour Field::at(int x, int y) const {
    const Axis& ax = xs_[std::size_t(x)];
    const Axis& ay = ys_[std::size_t(y)];
    const auto down = [&](int cx) {
        return between(cell(std::size_t(ay.lower) * std::size_t(columns_) + std::size_t(cx)),
                       cell(std::size_t(ay.upper) * std::size_t(columns_) + std::size_t(cx)), ay.t);
    };
    return between(down(ax.lower), down(ax.upper), ax.t);
}

// Each cell's Lab from its colour.
void Field::settle() {
    for (std::size_t i = 0; i < rgb_.size(); ++i) {
        lab_[i] = PerceptualColour::lab(rgb_[i][0], rgb_[i][1], rgb_[i][2]);
    }
}

// The backdrop pixels of cell (cx, cy) that `sample` (over `box`) lets it learn from, each channel into
// `values`; the answer is how many.
std::size_t Field::sampleCell(const QImage& bitmap, const QRect& box, const std::vector<quint8>& sample,
                              int cx, int cy, Samples& values) const {
    std::size_t taken = 0;
    for (int y = cy * kCell; y < std::min(height_, (cy + 1) * kCell); y += kCellStep) {
        const uchar* row = bitmap.constScanLine(y);
        const bool rowInBox = y >= box.top() && y <= box.bottom();
        const quint8* take =
            rowInBox ? sample.data() + std::size_t(y - box.top()) * std::size_t(box.width()) : nullptr;
        for (int x = cx * kCell; x < std::min(width_, (cx + 1) * kCell); x += kCellStep) {
            if (!rowInBox || x < box.left() || x > box.right() || take[x - box.left()]) {
                for (std::size_t c = 0; c < 3; ++c) {
                    values[c][taken] = row[4 * x + int(c)];
                }
                ++taken;
            }
        }
    }
    return taken;
}

// Cell `i` takes the median of its samples, each channel by itself; the answer is how far the kStrays-th
// furthest of them lies from it (in levels, in its furthest channel): something other than the backdrop in
// a part of the cell too small to move its median lies further than grain takes a pixel.
int Field::learnCell(std::size_t i, const Samples& values, std::size_t taken) {
    // On a copy: each channel is reordered by itself, and the distances below are of whole pixels.
    std::array<uchar, kSamples> sorted;
    for (std::size_t c = 0; c < 3; ++c) {
        std::copy_n(values[c].begin(), taken, sorted.begin());
        const auto middle = sorted.begin() + std::ptrdiff_t(taken / 2);
        std::nth_element(sorted.begin(), middle, sorted.begin() + std::ptrdiff_t(taken));
        rgb_[i][c] = *middle;
    }
    for (std::size_t k = 0; k < taken; ++k) {
        int apart = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            apart = std::max(apart, std::abs(int(values[c][k]) - int(rgb_[i][c])));
        }
        sorted[k] = uchar(apart);
    }
    const auto stray = sorted.begin() + std::ptrdiff_t(taken - kStrays);
    std::nth_element(sorted.begin(), stray, sorted.begin() + std::ptrdiff_t(taken));
    return *stray;
}

// Cells under the figure take the mean of their known neighbours, ring by ring inwards.
void Field::fillFromNeighbours(std::vector<quint8>& known) {
    for (bool grew = true; grew;) {
        grew = false;
        std::vector<quint8> next = known;
        for (int cy = 0; cy < rows_; ++cy) {
            for (int cx = 0; cx < columns_; ++cx) {
                const std::size_t i = std::size_t(cy) * std::size_t(columns_) + std::size_t(cx);
                if (known[i]) {
                    continue;
                }
                Rgb sum{};
                int count = 0;
                for (int v = std::max(0, cy - 1); v <= std::min(rows_ - 1, cy + 1); ++v) {
                    for (int u = std::max(0, cx - 1); u <= std::min(columns_ - 1, cx + 1); ++u) {
                        const std::size_t j = std::size_t(v) * std::size_t(columns_) + std::size_t(u);
                        if (known[j]) {
                            for (std::size_t c = 0; c < 3; ++c) {
                                sum[c] += rgb_[j][c];
                            }
                            ++count;
                        }
                    }
                }
                if (count > 0) {
                    rgb_[i] = {sum[0] / float(count), sum[1] / float(count), sum[2] / float(count)};
                    next[i] = 1;
                    grew = true;
                }
            }
        }
        known = std::move(next);
    }
}

QRect Field::unsettled() const {
    QRect bounds;
    for (int cy = 0; cy < rows_; ++cy) {
        for (int cx = 0; cx < columns_; ++cx) {
            if (busy_[std::size_t(cy) * std::size_t(columns_) + std::size_t(cx)]) {
                bounds |= QRect(cx * kCell, cy * kCell, kCell, kCell);
            }
        }
    }
    return bounds & QRect(0, 0, width_, height_);
}

// A part of the figure that the lift missed whole fills cells of its own. The backdrop changes little
// from one cell to the next, so only cells reached from the border by such small steps, starting where
// the border looks like the ring, keep their colour. False when no cell is reached.
bool Field::keepConnected(std::vector<quint8>& known, const std::array<int, 3>& ring) const {
    const Lab ringLab = PerceptualColour::lab(float(ring[0]), float(ring[1]), float(ring[2]));
    std::vector<quint8> reached(rgb_.size(), 0);
    std::vector<std::size_t> stack;
    for (int cy = 0; cy < rows_; ++cy) {
        for (int cx = 0; cx < columns_; ++cx) {
            const std::size_t i = std::size_t(cy) * std::size_t(columns_) + std::size_t(cx);
            const bool border = cx == 0 || cy == 0 || cx == columns_ - 1 || cy == rows_ - 1;
            if (border && known[i] && PerceptualColour::distance(lab_[i], ringLab) <= kSeedDistance) {
                reached[i] = 1;
                stack.push_back(i);
            }
        }
    }
    grow(stack, columns_, rows_, [&](std::size_t from, std::size_t to) {
        if (!known[to] || reached[to] ||
            PerceptualColour::distance(lab_[from], lab_[to]) > kCellStepDistance) {
            return false;
        }
        reached[to] = 1;
        return true;
    });
    if (std::find(reached.begin(), reached.end(), quint8(1)) == reached.end()) {
        return false;
    }
    known = std::move(reached);
    return true;
}

void Field::axis(int pixels, int cells, std::vector<Axis>& out) {
    out.resize(std::size_t(pixels));
    for (int p = 0; p < pixels; ++p) {
        const float at = (float(p) + 0.5F) / kCell - 0.5F;
        const int lower = std::clamp(int(std::floor(at)), 0, cells - 1);
        const int upper = std::min(lower + 1, cells - 1);
        out[std::size_t(p)] = {lower, upper, std::clamp(at - float(lower), 0.0F, 1.0F)};
    }
}

}  // namespace orvik::PetImageMaker::matte
