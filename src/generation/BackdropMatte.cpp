#include "generation/BackdropMatte.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "generation/DisjointSets.h"
#include "generation/SquareZone.h"
#include "platform/PerceptualColour.h"

namespace orvik::PetImageMaker {

namespace {

using PerceptualColour::Lab;

// The backdrop is learnt in cells of this many pixels a side: small enough to follow a light falloff or a
// vignette. A cell reads every kCellStep-th pixel in both directions, and needs kCellLeast of backdrop to say
// its own colour; the others take their neighbours'.
constexpr int kCell = 16;
constexpr int kCellStep = 2;
constexpr std::size_t kCellLeast = 8;
// The backdrop's cells: those on the border within kSeedDistance (ΔE) of the ring's colour, and those
// reached from them by steps of at most kCellStepDistance between neighbouring cells.
constexpr float kSeedDistance = 12;
constexpr float kCellStepDistance = 4;
// A cell holds something besides the backdrop when kStrays of its pixels are more than kStray (channel
// distance) from its median.
constexpr int kStray = 24;
constexpr int kStrays = 2;
// Grain: a pixel is backdrop within kGrainFactor times the distance (ΔE, of the pixel averaged with its
// eight neighbours) that 99 % of the backdrop keeps from the backdrop around it, and never beyond kGrainMost:
// an eye tells that much apart.
constexpr float kGrainFactor = 2.5F;
constexpr float kGrainLeast = 1.5F;
// Near black, compression moves the backdrop by whole levels, each a large step in ΔE.
constexpr float kGrainLeastOnBlack = 3.5F;
constexpr float kGrainMost = 8.0F;
constexpr float kSpreadOfQuartile = 1.8F;
// A pixel more than kFarChannel off the backdrop in one channel is taken to be kFarDistance (ΔE) away,
// beyond every grain limit, without converting it: the conversion is spent only on pixels that may be
// backdrop.
constexpr float kFarChannel = 48;
constexpr float kFarDistance = 10;
// Distances are kept in sixteenths of ΔE.
constexpr float kDistanceScale = 16;
constexpr int kLeastLimit = int(kGrainLeast * kDistanceScale);
// The backdrop's hue: each channel's share of the sum within kShadeChroma of the backdrop's, from kShadeDepth
// to kShadeLight times its brightness. Beyond the grain, such a colour may be the backdrop in shade or in
// other light (a cast shadow, the halo compression leaves beside a dark edge) or a part of the backdrop's hue
// (boots, a bottle, a jacket, a ball held up): the backdrop fades into it, a part ends in an edge. An edge is
// where the look (the pixel averaged with its eight neighbours) changes by more than kSteep of the
// backdrop's brightness a pixel; it and kEdgeReach around it part regions of the hue. Such a region is
// backdrop when at least one in kFadingShare of its rim meets the backdrop, and the look changes that
// steeply across less than half of those pixels, from the backdrop's pixel to the one two further in. Only a
// backdrop with channels summing to kChromatic or more has a chromaticity worth comparing.
constexpr float kShadeChroma = 0.05F;
constexpr float kShadeDepth = 0.15F;
constexpr float kShadeLight = 1.5F;
constexpr float kChromatic = 72;
constexpr float kSteep = 0.07F;
constexpr int kEdgeReach = 1;
constexpr qint64 kFadingShare = 4;
// Figure pixels within kBand of the backdrop are the outline, parted into figure and backdrop; each looks for
// the figure's own colour up to kReach away.
constexpr int kBand = 3;
constexpr int kReach = 5;
// A colour of the inside this close to the backdrop's (channel distance) cannot say what an outline pixel
// holds.
constexpr float kPartLeast = 20;
// A green part's colour this close already says it: a sleeve near the backdrop's colour, by the body, whose
// compression speckle brings some pixels within kPartLeast.
constexpr float kGreenPartLeast = 10;
// Green spill is looked for up to kSpillReach from the backdrop, where no part of at least kGreenPart green
// excess is as near.
constexpr int kSpillReach = 8;
constexpr int kGreenPart = 20;
// A green part holds at least this share (one in so many) of the frame's pixels.
constexpr qint64 kGreenPartShare = 4000;
// A ramp: over 2 × kRampSpan pixels the colour moves kRampStep or more, along the line to the backdrop
// (cosine at least kRampAlign).
constexpr int kRampSpan = 3;
constexpr float kRampStep = 24;
constexpr float kRampAlign = 0.9F;
// Of a ramp's change over the span, the pixel's two neighbours hold at most kRampNear and each half at least
// kRampHalf (a straight ramp: a third and a half).
constexpr float kRampNear = 0.6F;
constexpr float kRampHalf = 0.25F;
// How far a ramp is followed to the colour it leads to, how far from the backdrop a pixel may lie on one,
// how long a flat stretch ends it, and how far (channel distance, plus this share of the distance along it)
// the colours on it stay from the line between the backdrop and the part.
constexpr int kRampReach = 40;
constexpr int kRampZone = 32;
constexpr int kRampPlateau = 6;
constexpr int kRampFlat = 2;
constexpr float kRampAside = 0.25F;
// How far compression smears the backdrop's green: a pixel that far in shows the figure's own colour.
constexpr int kSmear = 6;
// Within this channel distance of the backdrop next to it a pixel may be the backdrop itself, unless the
// look around it is its own colour, within kPlainPull, and changes by no more than kPlainSlope over
// kPlainReach either way (channel distances).
constexpr float kGroundChannel = 20;
constexpr float kPlainPull = 8;
constexpr float kPlainSlope = 10;
constexpr int kPlainReach = 2;
// How much worse (channel distance) a part's colour may explain an outline pixel per pixel nearer to it.
constexpr float kPartDistance = 12;
// A green-looking pixel is a mix of the backdrop and a colour kMixStep to kMixReach away when it lies within
// kMixAside (channel distance) plus kMixAsideShare of its distance from the backdrop of the line between the
// two, with at least kMixLeast of that colour: a near green may lie as close to a thin mix.
constexpr int kMixStep = 2;
constexpr int kMixReach = 12;
constexpr float kMixAside = 4;
constexpr float kMixAsideShare = 0.2F;
constexpr float kMixLeast = 0.3F;
// How far (levels, in every channel) a green part's pixel in the smear zone may lie from the part's colour.
constexpr int kPartColour = 8;
// The colour a mix is made of is a part's own, not an edge between two parts.
constexpr int kSettledReach = 2;
constexpr int kSettled = 40;
// An outline pixel with less figure in it than this is the backdrop's: rounding, not a part.
constexpr float kFaintest = 4.0F / 255;
// An outline pixel with at least this much figure in it stays as drawn.
constexpr float kWhole = 0.95F;

enum Kind : quint8 { kFigure, kBackdropLike, kShadeLike };

// std::lround of a value not below 0, without a call into the maths library: a float plus a half is exact
// in double, and truncation rounds it down.
long nearest(float value) {
    return long(double(value) + 0.5);
}

// The mean of nine channel values from their sum: a table, not a division per channel and pixel.
const std::array<float, 9 * 255 + 1>& ninths() {
    static const std::array<float, 9 * 255 + 1> table = [] {
        std::array<float, 9 * 255 + 1> made{};
        for (std::size_t sum = 0; sum < made.size(); ++sum) {
            made[sum] = float(int(sum)) / 9;
        }
        return made;
    }();
    return table;
}

// The linear light of that mean, as PerceptualColour::lab would work it out: a table as well.
const std::array<float, 9 * 255 + 1>& linearNinths() {
    static const std::array<float, 9 * 255 + 1> table = [] {
        std::array<float, 9 * 255 + 1> made{};
        for (std::size_t sum = 0; sum < made.size(); ++sum) {
            made[sum] = PerceptualColour::linear(ninths()[sum]);
        }
        return made;
    }();
    return table;
}

using Rgb = std::array<float, 3>;

// Grows a region from what is on `stack` to the neighbours left, right, above and below in a width × height
// grid: `enter(from, to)` says whether `to` joins, and marks it as joined.
template <typename Enter>
void grow(std::vector<std::size_t>& stack, int width, int height, Enter&& enter) {
    // A picture holds fewer than 2^32 pixels: a 32-bit division, much quicker, finds the column and row.
    const auto columns = quint32(width);
    while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        const int x = int(quint32(i) % columns);
        const int y = int(quint32(i) / columns);
        auto step = [&](bool within, std::size_t j) {
            if (within && enter(i, j)) {
                stack.push_back(j);
            }
        };
        step(x > 0, i - 1);
        step(x + 1 < width, i + 1);
        step(y > 0, i - std::size_t(width));
        step(y + 1 < height, i + std::size_t(width));
    }
}

// One flag per pixel of a width × height grid: 1 within `radius` columns and rows of a pixel for which
// `flagged(i)` holds.
template <typename Flagged>
std::vector<quint8> zoneOf(int width, int height, int radius, Flagged&& flagged) {
    std::vector<quint8> zone(std::size_t(width) * std::size_t(height));
    squareZone(width, height, radius, flagged, zone.data());
    return zone;
}

// Reads flags for zoneOf through a pointer of its own, which no write in between can move.
auto flagsOf(const std::vector<quint8>& flags) {
    return [at = flags.data()](std::size_t i) { return at[i] != 0; };
}

// Whether a pixel's neighbour left, right, above or below is flagged.
bool besideFlagged(const std::vector<quint8>& flags, int width, int height, int x, int y) {
    const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
    return (x > 0 && flags[i - 1]) || (x + 1 < width && flags[i + 1]) ||
           (y > 0 && flags[i - std::size_t(width)]) || (y + 1 < height && flags[i + std::size_t(width)]);
}

// The backdrop next to every pixel: one colour per cell, read between cell centres bilinearly.
class Field {
    struct Axis {
        int lower;
        int upper;
        float t;
    };

public:
    // `sample` flags the pixels of `box` to learn from; outside it every pixel is backdrop.
    Field(const QImage& bitmap, const QRect& box, const std::vector<quint8>& sample,
          const std::array<int, 3>& ring)
        : width_(bitmap.width()),
          height_(bitmap.height()),
          columns_((width_ + kCell - 1) / kCell),
          rows_((height_ + kCell - 1) / kCell),
          rgb_(std::size_t(columns_) * std::size_t(rows_), Rgb{}),
          lab_(rgb_.size()),
          busy_(rgb_.size(), 0) {
        // Each cell's colour is the median of a grid of its backdrop pixels, each channel by itself: a part
        // of the figure that the lift missed, or a strip of something else, does not tint it.
        std::vector<quint8> known(rgb_.size(), 0);
        bool any = false;
        // At most one sample per kCellStep × kCellStep pixels of a cell, counted in `taken`.
        constexpr std::size_t kSamples = std::size_t(kCell / kCellStep) * std::size_t(kCell / kCellStep);
        std::array<std::array<uchar, kSamples>, 3> values{};
        for (int cy = 0; cy < rows_; ++cy) {
            for (int cx = 0; cx < columns_; ++cx) {
                std::size_t taken = 0;
                for (int y = cy * kCell; y < std::min(height_, (cy + 1) * kCell); y += kCellStep) {
                    const uchar* row = bitmap.constScanLine(y);
                    const bool rowInBox = y >= box.top() && y <= box.bottom();
                    const quint8* take =
                        rowInBox ? sample.data() + std::size_t(y - box.top()) * std::size_t(box.width())
                                 : nullptr;
                    for (int x = cx * kCell; x < std::min(width_, (cx + 1) * kCell); x += kCellStep) {
                        if (!rowInBox || x < box.left() || x > box.right() || take[x - box.left()]) {
                            for (std::size_t c = 0; c < 3; ++c) {
                                values[c][taken] = row[4 * x + int(c)];
                            }
                            ++taken;
                        }
                    }
                }
                if (taken < kCellLeast) {
                    continue;
                }
                const std::size_t i = std::size_t(cy) * std::size_t(columns_) + std::size_t(cx);
                // On a copy: each channel is reordered by itself, and the strays below are whole pixels.
                std::array<uchar, kSamples> sorted;
                for (std::size_t c = 0; c < 3; ++c) {
                    std::copy_n(values[c].begin(), taken, sorted.begin());
                    const auto middle = sorted.begin() + std::ptrdiff_t(taken / 2);
                    std::nth_element(sorted.begin(), middle, sorted.begin() + std::ptrdiff_t(taken));
                    rgb_[i][c] = *middle;
                }
                // Something other than the backdrop in a part of the cell too small to move its median.
                int strays = 0;
                for (std::size_t k = 0; k < taken; ++k) {
                    bool stray = false;
                    for (std::size_t c = 0; c < 3; ++c) {
                        stray = stray || std::abs(int(values[c][k]) - int(rgb_[i][c])) > kStray;
                    }
                    strays += stray;
                }
                // A cell across an edge has a median between the two sides: only a cell of one colour is
                // learnt from.
                busy_[i] = strays >= kStrays;
                if (busy_[i]) {
                    continue;
                }
                known[i] = 1;
                any = true;
            }
        }
        any = any && keepConnected(known, ring);
        for (std::size_t i = 0; i < rgb_.size(); ++i) {
            busy_[i] = busy_[i] || !known[i];
        }
        if (!any) {
            std::fill(rgb_.begin(), rgb_.end(), Rgb{float(ring[0]), float(ring[1]), float(ring[2])});
            std::fill(known.begin(), known.end(), quint8(1));
        }
        // Cells under the figure take the mean of their known neighbours, ring by ring inwards.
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
        for (std::size_t i = 0; i < rgb_.size(); ++i) {
            lab_[i] = PerceptualColour::lab(rgb_[i][0], rgb_[i][1], rgb_[i][2]);
        }
        axis(width_, columns_, xs_);
        axis(height_, rows_, ys_);
    }

    struct Colour {
        Rgb rgb;
        Lab lab;
    };

    // The pixels of the cells that may hold something besides the backdrop.
    QRect unsettled() const {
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

    // The colours along one row of pixels, for reading a row at a time.
    class Row {
    public:
        Colour at(int x) const {
            const Axis& ax = (*xs_)[std::size_t(x)];
            const Colour& lower = cells_[std::size_t(ax.lower)];
            const Colour& upper = cells_[std::size_t(ax.upper)];
            const float t = ax.t;
            return {
                {lower.rgb[0] + t * (upper.rgb[0] - lower.rgb[0]),
                 lower.rgb[1] + t * (upper.rgb[1] - lower.rgb[1]),
                 lower.rgb[2] + t * (upper.rgb[2] - lower.rgb[2])},
                {lower.lab.l + t * (upper.lab.l - lower.lab.l), lower.lab.a + t * (upper.lab.a - lower.lab.a),
                 lower.lab.b + t * (upper.lab.b - lower.lab.b)}};
        }

    private:
        friend class Field;
        std::vector<Colour> cells_;  // the row's value at each column of cell centres
        const std::vector<Axis>* xs_ = nullptr;
    };

    Row row(int y) const {
        const Axis& ay = ys_[std::size_t(y)];
        Row row;
        row.xs_ = &xs_;
        row.cells_.resize(std::size_t(columns_));
        for (int cx = 0; cx < columns_; ++cx) {
            const std::size_t a = std::size_t(ay.lower) * std::size_t(columns_) + std::size_t(cx);
            const std::size_t b = std::size_t(ay.upper) * std::size_t(columns_) + std::size_t(cx);
            const float t = ay.t;
            Colour& cell = row.cells_[std::size_t(cx)];
            for (std::size_t c = 0; c < 3; ++c) {
                cell.rgb[c] = rgb_[a][c] + t * (rgb_[b][c] - rgb_[a][c]);
            }
            cell.lab = {lab_[a].l + t * (lab_[b].l - lab_[a].l), lab_[a].a + t * (lab_[b].a - lab_[a].a),
                        lab_[a].b + t * (lab_[b].b - lab_[a].b)};
        }
        return row;
    }

    Colour at(int x, int y) const {
        const Axis& ax = xs_[std::size_t(x)];
        const Axis& ay = ys_[std::size_t(y)];
        const std::size_t r0 = std::size_t(ay.lower) * std::size_t(columns_);
        const std::size_t r1 = std::size_t(ay.upper) * std::size_t(columns_);
        const std::size_t corners[4] = {r0 + std::size_t(ax.lower), r0 + std::size_t(ax.upper),
                                        r1 + std::size_t(ax.lower), r1 + std::size_t(ax.upper)};
        const float weights[4] = {(1 - ax.t) * (1 - ay.t), ax.t * (1 - ay.t), (1 - ax.t) * ay.t, ax.t * ay.t};
        Colour colour{{0, 0, 0}, {0, 0, 0}};
        for (int k = 0; k < 4; ++k) {
            const Rgb& rgb = rgb_[corners[k]];
            const Lab& lab = lab_[corners[k]];
            for (std::size_t c = 0; c < 3; ++c) {
                colour.rgb[c] += weights[k] * rgb[c];
            }
            colour.lab.l += weights[k] * lab.l;
            colour.lab.a += weights[k] * lab.a;
            colour.lab.b += weights[k] * lab.b;
        }
        return colour;
    }

private:
    // A part of the figure that the lift missed whole fills cells of its own. The backdrop changes little
    // from one cell to the next, so only cells reached from the border by such small steps, starting where
    // the border looks like the ring, keep their colour. False when no cell is reached.
    bool keepConnected(std::vector<quint8>& known, const std::array<int, 3>& ring) const {
        std::vector<Lab> lab(rgb_.size());
        for (std::size_t i = 0; i < rgb_.size(); ++i) {
            lab[i] = PerceptualColour::lab(rgb_[i][0], rgb_[i][1], rgb_[i][2]);
        }
        const Lab ringLab = PerceptualColour::lab(float(ring[0]), float(ring[1]), float(ring[2]));
        std::vector<quint8> reached(rgb_.size(), 0);
        std::vector<std::size_t> stack;
        for (int cy = 0; cy < rows_; ++cy) {
            for (int cx = 0; cx < columns_; ++cx) {
                const std::size_t i = std::size_t(cy) * std::size_t(columns_) + std::size_t(cx);
                const bool border = cx == 0 || cy == 0 || cx == columns_ - 1 || cy == rows_ - 1;
                if (border && known[i] && PerceptualColour::distance(lab[i], ringLab) <= kSeedDistance) {
                    reached[i] = 1;
                    stack.push_back(i);
                }
            }
        }
        grow(stack, columns_, rows_, [&](std::size_t from, std::size_t to) {
            if (!known[to] || reached[to] ||
                PerceptualColour::distance(lab[from], lab[to]) > kCellStepDistance) {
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

    static void axis(int pixels, int cells, std::vector<Axis>& out) {
        out.resize(std::size_t(pixels));
        for (int p = 0; p < pixels; ++p) {
            const float at = (float(p) + 0.5F) / kCell - 0.5F;
            const int lower = std::clamp(int(std::floor(at)), 0, cells - 1);
            const int upper = std::min(lower + 1, cells - 1);
            out[std::size_t(p)] = {lower, upper, std::clamp(at - float(lower), 0.0F, 1.0F)};
        }
    }

    int width_;
    int height_;
    int columns_;
    int rows_;
    std::vector<Rgb> rgb_;
    std::vector<Lab> lab_;
    std::vector<quint8> busy_;  // cells not known to hold only backdrop
    std::vector<Axis> xs_;
    std::vector<Axis> ys_;
};

// Whether a colour has the hue of the backdrop next to it, in more or less light. Only a candidate for the
// backdrop: a part of the backdrop's hue looks the same.
bool inBackdropHue(const Rgb& colour, const Rgb& ground) {
    const float groundSum = ground[0] + ground[1] + ground[2];
    const float ownSum = colour[0] + colour[1] + colour[2];
    if (groundSum < kChromatic || ownSum < kShadeDepth * groundSum || ownSum > kShadeLight * groundSum) {
        return false;
    }
    for (std::size_t c = 0; c < 3; ++c) {
        if (std::abs(colour[c] / ownSum - ground[c] / groundSum) > kShadeChroma) {
            return false;
        }
    }
    return true;
}

// How every pixel looks against the backdrop next to it: its distance from it (in sixteenths of ΔE) and
// whether it has the backdrop's hue (`shade`), both of the pixel averaged with its eight neighbours, which
// takes most of the grain out, and whether that look changes steeply there (`steep`, in the hue only).
// `grain` gathers the distances of the pixels in `sample`, and `channelGrain` their offsets in each channel,
// for the spread.
struct Look {
    std::vector<quint16> distance;
    std::vector<quint8> shade;
    std::vector<quint8> steep;
    std::vector<quint16> sums;        // the sum of the look's channels, nine times over
    std::vector<quint16> groundSums;  // the sum of the backdrop's, nine times over (only where `shade`)
    std::vector<qint64> grain;
    std::vector<quint8> plain;    // the pixel itself within kGroundChannel of the backdrop in every channel
    std::vector<quint8> offsets;  // per pixel and channel, levels between the averaged pixel and the backdrop
    std::array<std::vector<qint64>, 3> channelGrain;
};

Look lookOf(const QImage& bitmap, QPoint origin, const Field& field, const std::vector<quint8>& sample) {
    const int width = bitmap.width();
    const int height = bitmap.height();
    const std::size_t n = std::size_t(width) * std::size_t(height);
    Look look{std::vector<quint16>(n),   std::vector<quint8>(n, 0),     std::vector<quint8>(n, 0),
              std::vector<quint16>(n),   std::vector<quint16>(n),       std::vector<qint64>(1024, 0),
              std::vector<quint8>(n, 0), std::vector<quint8>(3 * n, 0), {}};
    std::vector<quint16>& sums9 = look.sums;
    for (auto& histogram : look.channelGrain) {
        histogram.assign(256, 0);
    }
    const std::array<float, 9 * 255 + 1>& ninth = ninths();
    const std::array<float, 9 * 255 + 1>& linearNinth = linearNinths();
    // Rows of horizontal three-pixel sums, the row above, this one and the one below.
    std::vector<std::array<int, 3>> sums[3];
    auto rowSums = [&](int y, std::vector<std::array<int, 3>>& out) {
        out.resize(std::size_t(width));
        const uchar* row = bitmap.constScanLine(std::clamp(y, 0, height - 1));
        for (int x = 0; x < width; ++x) {
            const uchar* l = row + 4 * std::max(x - 1, 0);
            const uchar* m = row + 4 * x;
            const uchar* r = row + 4 * std::min(x + 1, width - 1);
            out[std::size_t(x)] = {l[0] + m[0] + r[0], l[1] + m[1] + r[1], l[2] + m[2] + r[2]};
        }
    };
    rowSums(-1, sums[0]);
    rowSums(0, sums[1]);
    // The loop below reads and writes through plain pointers: a byte stored through a vector's would make
    // the compiler read every vector's pointer again.
    qint64* const grain = look.grain.data();
    const std::size_t grainLast = look.grain.size() - 1;
    const std::array<qint64*, 3> channelGrain{look.channelGrain[0].data(), look.channelGrain[1].data(),
                                              look.channelGrain[2].data()};
    for (int y = 0; y < height; ++y) {
        rowSums(y + 1, sums[(y + 2) % 3]);
        const std::array<int, 3>* above = sums[y % 3].data();
        const std::array<int, 3>* here = sums[(y + 1) % 3].data();
        const std::array<int, 3>* below = sums[(y + 2) % 3].data();
        const std::size_t base = std::size_t(y) * std::size_t(width);
        const quint8* sampled = sample.data() + base;
        quint8* plainAt = look.plain.data() + base;
        quint8* offsets = look.offsets.data() + 3 * base;
        quint16* distance = look.distance.data() + base;
        quint8* shade = look.shade.data() + base;
        quint16* lookSums = sums9.data() + base;
        quint16* groundSums = look.groundSums.data() + base;
        const Field::Row grounds = field.row(origin.y() + y);
        const uchar* row = bitmap.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            const auto at = std::size_t(x);
            Rgb mean;
            Rgb linear;
            for (std::size_t c = 0; c < 3; ++c) {
                const auto sum = std::size_t(above[at][c] + here[at][c] + below[at][c]);
                mean[c] = ninth[sum];
                linear[c] = linearNinth[sum];
            }
            const Field::Colour ground = grounds.at(origin.x() + x);
            const uchar* own = row + 4 * x;
            bool plain = true;
            for (std::size_t c = 0; c < 3 && plain; ++c) {
                plain = std::abs(float(own[c]) - ground.rgb[c]) <= kGroundChannel;
            }
            plainAt[at] = plain;
            // A channel this far off is further in ΔE than any grain limit: no need to ask how far.
            float channels = 0;
            const bool inSample = sampled[at] != 0;
            for (std::size_t c = 0; c < 3; ++c) {
                const float off = std::abs(mean[c] - ground.rgb[c]);
                channels = std::max(channels, off);
                const auto level = quint8(std::min(255L, nearest(off)));
                offsets[3 * at + c] = level;
                if (inSample) {
                    ++channelGrain[c][level];
                }
            }
            const float d =
                channels > kFarChannel
                    ? kFarDistance
                    : PerceptualColour::distance(
                          PerceptualColour::labOfLinear(linear[0], linear[1], linear[2]), ground.lab);
            const auto scaled = quint16(std::min(65535.0F, d * kDistanceScale));
            distance[at] = scaled;
            if (inSample) {
                ++grain[std::min<std::size_t>(grainLast, scaled)];
            }
            // Within the least grain limit a pixel is backdrop whatever its hue.
            if (scaled > kLeastLimit && inBackdropHue(mean, ground.rgb)) {
                shade[at] = 1;
                groundSums[at] = quint16(nearest(9 * (ground.rgb[0] + ground.rgb[1] + ground.rgb[2])));
            }
            lookSums[at] = quint16(nearest(9 * (mean[0] + mean[1] + mean[2])));
        }
    }
    // The slope of the look over two pixels, along the row and the column, against the backdrop's
    // brightness.
    for (int y = 1; y + 1 < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (!look.shade[i]) {
                continue;
            }
            const int across = std::abs(int(sums9[i + 1]) - int(sums9[i - 1]));
            const int down =
                std::abs(int(sums9[i + std::size_t(width)]) - int(sums9[i - std::size_t(width)]));
            look.steep[i] = float(std::max(across, down)) > 2 * kSteep * float(look.groundSums[i]);
        }
    }
    return look;
}

// Whether a pixel is a blend of two colours either side of it: it lies within kBlendAside (plus
// kBlendAsideShare of their difference) of the line between two pixels one to `span` pixels away along a
// row, a column or a diagonal, both of which `end` accepts and which differ by kBlendLeast or more. An edge
// between two parts is such a blend, and compression keeps it near that line; two pixels alike say nothing
// (both may be mixes with the backdrop, as in a slit of it).
constexpr float kBlendLeast = 20;
constexpr float kBlendAside = 12;
constexpr float kBlendAsideShare = 0.1F;

// The squared distance (channels) of `p` from the stretch between `a` and `b`.
float apartFromBlend(const Rgb& p, const Rgb& a, const Rgb& b) {
    const Rgb v{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const Rgb o{p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    const float length2 = std::max(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0F);
    const float t = std::clamp((o[0] * v[0] + o[1] * v[1] + o[2] * v[2]) / length2, 0.0F, 1.0F);
    float aside2 = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        aside2 += (o[c] - t * v[c]) * (o[c] - t * v[c]);
    }
    return aside2;
}

// Whether `p` lies on the line between `a` and `b`, as blendOfNeighbours reads it.
bool blendOf(const Rgb& p, const Rgb& a, const Rgb& b) {
    const float length2 =
        (b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) + (b[2] - a[2]) * (b[2] - a[2]);
    if (length2 < kBlendLeast * kBlendLeast) {
        return false;
    }
    const float aside2 = apartFromBlend(p, a, b);
    const float aside = kBlendAside + kBlendAsideShare * std::sqrt(length2);
    // A blend is no greener than the greener of the two by more than compression makes it: a slit of the
    // backdrop between two parts is.
    const auto excess = [](const Rgb& c) { return c[1] - std::max(c[0], c[2]); };
    return aside2 <= aside * aside && excess(p) <= std::max(excess(a), excess(b)) + kBlendAside;
}

// Takes every pair of neighbours blendOfNeighbours finds.
struct AnyPair {
    bool operator()(const Rgb&, const Rgb&) const { return true; }
};

// `pair(a, b)` may turn down a pair of neighbours the pixel is a blend of.
template <typename End, typename Pair = AnyPair>
bool blendOfNeighbours(const QImage& bitmap, int x, int y, int span, End&& end, Pair&& pair = {}) {
    const int width = bitmap.width();
    const int height = bitmap.height();
    auto rgb = [&](int u, int v) {
        const uchar* px = bitmap.constScanLine(v) + 4 * u;
        return Rgb{float(px[0]), float(px[1]), float(px[2])};
    };
    const Rgb p = rgb(x, y);
    for (int d = 1; d <= span; ++d) {
        for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}, std::pair{1, -1}}) {
            const int ax = x - d * dx;
            const int ay = y - d * dy;
            const int bx = x + d * dx;
            const int by = y + d * dy;
            if (std::min({ax, bx, ay, by}) < 0 || std::max(ax, bx) >= width || std::max(ay, by) >= height ||
                !end(std::size_t(ay) * std::size_t(width) + std::size_t(ax)) ||
                !end(std::size_t(by) * std::size_t(width) + std::size_t(bx))) {
                continue;
            }
            const Rgb a = rgb(ax, ay);
            const Rgb b = rgb(bx, by);
            if (blendOf(p, a, b) && pair(a, b)) {
                return true;
            }
        }
    }
    return false;
}

// A colour this far (channel distance) from the backdrop next to it can end a blend: a pixel of a slit of
// the backdrop between two parts lies nearer, however the grain moved it.
constexpr float kBlendEndLeast = 1.5F * kGroundChannel;

// Whether pixel `i` of `bitmap` (placed at `origin` in the frame) lies kBlendEndLeast or more from the
// backdrop next to it.
bool farFromBackdrop(const QImage& bitmap, const Field& field, QPoint origin, std::size_t i) {
    const auto width = std::size_t(bitmap.width());
    const int x = int(i % width);
    const int y = int(i / width);
    const Rgb ground = field.at(origin.x() + x, origin.y() + y).rgb;
    const uchar* px = bitmap.constScanLine(y) + 4 * x;
    float d2 = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        d2 += (float(px[c]) - ground[c]) * (float(px[c]) - ground[c]);
    }
    return d2 >= kBlendEndLeast * kBlendEndLeast;
}

// The grain's spread, read from the third quartile of a histogram, which a part of the figure that the lift
// missed does not move unless it is a quarter of what was sampled: grain reaches kSpreadOfQuartile times it
// at its 99th percentile.
float spreadOf(const std::vector<qint64>& histogram) {
    qint64 total = 0;
    for (const qint64 count : histogram) {
        total += count;
    }
    qint64 seen = 0;
    std::size_t at = 0;
    while (at + 1 < histogram.size() && (seen += histogram[at]) < total * 3 / 4) {
        ++at;
    }
    return kSpreadOfQuartile * float(at + 1);
}

// The distance, in sixteenths of ΔE, within which a pixel is taken for backdrop.
quint16 grainLimit(const std::vector<qint64>& grain, float least) {
    const float spread = spreadOf(grain) / kDistanceScale;
    return quint16(std::clamp(kGrainFactor * spread, least, kGrainMost) * kDistanceScale);
}

// How far in each channel a pixel may lie from the backdrop and be taken for it. ΔE weighs a change of hue in
// a saturated colour lightly: a jade shirt on a darkened green backdrop is within a few ΔE of it, though its
// red lies far beyond anything the grain does.
std::array<quint8, 3> channelLimits(const std::array<std::vector<qint64>, 3>& grain) {
    std::array<quint8, 3> limits{};
    for (std::size_t c = 0; c < 3; ++c) {
        limits[c] = quint8(std::clamp(kGrainFactor * spreadOf(grain[c]), kGroundChannel, kFarChannel));
    }
    return limits;
}

// One flag per pixel: what is backdrop. A region of backdrop-like pixels is backdrop when it reaches the
// frame's border, or when it is too large for a speck (a gap between an arm and the body, closed or not,
// whatever the lift made of it); on a coloured backdrop, whatever its size. A region of the backdrop's hue
// beyond the grain is when it fades into that backdrop (a cast shadow, a halo), not when an edge parts them
// (a part of that hue).
std::vector<quint8> backdropOf(const std::vector<quint8>& kinds, const Look& look, bool chromatic, int width,
                               int height) {
    const std::size_t n = std::size_t(width) * std::size_t(height);
    // An edge, with a pixel either side, joins no region of shade: it parts a part from a shadow beside it.
    const std::vector<quint8> edge = zoneOf(width, height, kEdgeReach, flagsOf(look.steep));
    std::vector<quint8> kind(n);
    for (std::size_t i = 0; i < n; ++i) {
        kind[i] = kinds[i] == kShadeLike && edge[i] ? quint8(kFigure) : kinds[i];
    }
    std::vector<qint32> label(n);
    DisjointSets sets;
    std::vector<std::pair<qint32, qint32>> meetings;  // a shade label beside a backdrop-like one
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            const quint8 k = kind[i];
            qint32 own = -1;
            std::array<qint32, 2> across{};
            int crossings = 0;
            auto meet = [&](std::size_t j) {
                if (kind[j] == k) {
                    if (own < 0) {
                        own = label[j];
                    } else if (label[j] != own) {
                        sets.join(own, label[j]);
                    }
                } else if ((k == kShadeLike && kind[j] == kBackdropLike) ||
                           (k == kBackdropLike && kind[j] == kShadeLike)) {
                    across[std::size_t(crossings++)] = label[j];
                }
            };
            if (x > 0) {
                meet(i - 1);
            }
            if (y > 0) {
                meet(i - std::size_t(width));
            }
            if (own < 0) {
                own = sets.make();
            }
            label[i] = own;
            for (int c = 0; c < crossings; ++c) {
                if (k == kShadeLike) {
                    meetings.emplace_back(own, across[std::size_t(c)]);
                } else {
                    meetings.emplace_back(across[std::size_t(c)], own);
                }
            }
        }
    }
    const std::size_t labels = sets.parent.size();
    sets.flatten();
    std::vector<qint64> size(labels, 0);
    std::vector<quint8> border(labels, 0);
    std::vector<quint8> kindOf(labels, 0);
    // A run of pixels along a row with one root (flattened: a label's parent) is counted at once; a region
    // is of one kind throughout.
    for (int y = 0; y < height; ++y) {
        const std::size_t base = std::size_t(y) * std::size_t(width);
        qint32* labels = label.data() + base;
        for (int x = 0; x < width;) {
            const qint32 root = sets.parent[std::size_t(labels[x])];
            int end = x;
            for (; end < width && sets.parent[std::size_t(labels[end])] == root; ++end) {
                labels[end] = root;
            }
            const auto r = std::size_t(root);
            size[r] += end - x;
            border[r] |= x == 0 || y == 0 || end == width || y == height - 1;
            kindOf[r] = kind[base + std::size_t(x)];
            x = end;
        }
    }
    const qint64 speck = std::max<qint64>(16, qint64(n) / 16000);
    // Per region of shade, the pixels where it meets the backdrop-like, and those across which the look
    // changes steeply.
    std::vector<qint64> meeting(labels, 0);
    std::vector<qint64> sharp(labels, 0);
    std::vector<qint64> rim(labels, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (kind[i] != kShadeLike) {
                continue;
            }
            rim[std::size_t(label[i])] += (x > 0 && kind[i - 1] != kShadeLike) ||
                                          (x + 1 < width && kind[i + 1] != kShadeLike) ||
                                          (y > 0 && kind[i - std::size_t(width)] != kShadeLike) ||
                                          (y + 1 < height && kind[i + std::size_t(width)] != kShadeLike);
            for (const auto& [dx, dy] :
                 {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
                const int bx = x + dx;
                const int by = y + dy;
                if (bx < 0 || by < 0 || bx >= width || by >= height ||
                    kind[std::size_t(by) * std::size_t(width) + std::size_t(bx)] != kBackdropLike) {
                    continue;
                }
                const int qx = std::clamp(x - 2 * dx, 0, width - 1);
                const int qy = std::clamp(y - 2 * dy, 0, height - 1);
                const float step = float(look.sums[std::size_t(by) * std::size_t(width) + std::size_t(bx)]) -
                                   float(look.sums[std::size_t(qy) * std::size_t(width) + std::size_t(qx)]);
                ++meeting[std::size_t(label[i])];
                sharp[std::size_t(label[i])] += step > 3 * kSteep * float(look.groundSums[i]);
                break;
            }
        }
    }
    std::vector<quint8> isBackdrop(labels, 0);
    for (std::size_t root = 0; root < labels; ++root) {
        isBackdrop[root] = kindOf[root] == kBackdropLike && size[root] > 0 &&
                           (border[root] || chromatic || size[root] >= speck);
    }
    for (const auto& [shade, ground] : meetings) {
        const auto s = std::size_t(sets.find(shade));
        if (isBackdrop[std::size_t(sets.find(ground))] && kindOf[s] == kShadeLike &&
            2 * sharp[s] < meeting[s] && kFadingShare * meeting[s] >= rim[s]) {
            isBackdrop[s] = 2;  // not 1 yet: a shadow does not make its neighbours shadows
        }
    }
    std::vector<quint8> backdrop(n);
    for (std::size_t i = 0; i < n; ++i) {
        backdrop[i] = isBackdrop[std::size_t(label[i])] != 0;
    }
    // A cast shadow runs on into the edge beside it by a pixel of its hue, where it is too large for a speck.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (backdrop[i] || kinds[i] != kShadeLike || !edge[i]) {
                continue;
            }
            auto shadow = [&](std::size_t j) {
                const auto root = std::size_t(label[j]);
                return isBackdrop[root] == 2 && size[root] >= speck;
            };
            backdrop[i] = (x > 0 && shadow(i - 1)) || (x + 1 < width && shadow(i + 1)) ||
                          (y > 0 && shadow(i - std::size_t(width))) ||
                          (y + 1 < height && shadow(i + std::size_t(width)));
        }
    }
    return backdrop;
}

// A bitmap's pixels, read without a call per pixel.
struct View {
    explicit View(const QImage& image)
        : bits(image.constBits()),
          stride(std::size_t(image.bytesPerLine())),
          width(image.width()),
          height(image.height()) {}

    const uchar* at(int x, int y) const { return bits + std::size_t(y) * stride + 4 * std::size_t(x); }

    const uchar* bits;
    std::size_t stride;
    int width;
    int height;
};

// A pixel's colour averaged with its eight neighbours (those inside the bitmap): what a flat patch shows
// there with the grain and compression's speckle mostly averaged out.
Rgb meanAround(const View& view, int x, int y) {
    Rgb sum{};
    const int top = std::max(0, y - 1);
    const int bottom = std::min(view.height - 1, y + 1);
    const int left = std::max(0, x - 1);
    const int right = std::min(view.width - 1, x + 1);
    for (int v = top; v <= bottom; ++v) {
        for (int u = left; u <= right; ++u) {
            const uchar* px = view.at(u, v);
            for (std::size_t c = 0; c < 3; ++c) {
                sum[c] += float(px[c]);
            }
        }
    }
    const auto count = float((bottom - top + 1) * (right - left + 1));
    return Rgb{sum[0] / count, sum[1] / count, sum[2] / count};
}

// The largest difference of two colours in any channel.
float channelApart(const Rgb& a, const Rgb& b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// The part of the figure an outline pixel belongs to: of the figure's inside within kReach (and of a green
// part's there, where `greenParts` holds any), the colour that the pixel lies closest to a mix of with the
// backdrop, and how much of it the mix holds. The nearer of two equally good colours wins. Nothing when no
// inside is within reach.
struct Part {
    const uchar* colour = nullptr;
    float share = 0;
};

Part partOf(const View& bitmap, const std::vector<quint8>& inside, const std::vector<uchar>& ends,
            const std::vector<quint8>& greenParts, int x, int y, const Rgb& ground) {
    const int width = bitmap.width;
    const int height = bitmap.height;
    const uchar* px = bitmap.at(x, y);
    const Rgb off{float(px[0]) - ground[0], float(px[1]) - ground[1], float(px[2]) - ground[2]};
    Part best;
    float bestMiss = std::numeric_limits<float>::max();
    auto consider = [&](int u, int v) {
        if (u < 0 || v < 0 || u >= width || v >= height ||
            !inside[std::size_t(v) * std::size_t(width) + std::size_t(u)]) {
            return;
        }
        // A pixel on a blurred edge is a mix: it stands for the colour its ramp leads to.
        const std::size_t at = std::size_t(v) * std::size_t(width) + std::size_t(u);
        const uchar* colour = !ends.empty() && ends[4 * at + 3] ? &ends[4 * at] : bitmap.at(u, v);
        const Rgb towards{float(colour[0]) - ground[0], float(colour[1]) - ground[1],
                          float(colour[2]) - ground[2]};
        const float span = towards[0] * towards[0] + towards[1] * towards[1] + towards[2] * towards[2];
        // As good as the backdrop, it explains nothing; a green part's colour may lie nearer, as the part is
        // told from the backdrop by where it lies as well.
        const float least = !greenParts.empty() && greenParts[at] != 0 ? kGreenPartLeast : kPartLeast;
        if (span < least * least) {
            return;
        }
        const float share =
            std::clamp((off[0] * towards[0] + off[1] * towards[1] + off[2] * towards[2]) / span, 0.0F, 1.0F);
        // The nearer part is the likelier one.
        const float apart = kPartDistance * float(std::max(std::abs(u - x), std::abs(v - y)));
        float miss = apart * apart;
        for (std::size_t c = 0; c < 3; ++c) {
            const float d = off[c] - share * towards[c];
            miss += d * d;
        }
        if (miss < bestMiss) {
            bestMiss = miss;
            best = {colour, share};
        }
    };
    // Ring by ring outwards, each ring's top and bottom rows whole, its other rows at both ends. A ring whose
    // distance alone misses by as much as the best found so far holds no better part, nor do those beyond.
    for (int r = 1; r <= kReach; ++r) {
        const float apart = kPartDistance * float(r);
        if (apart * apart >= bestMiss) {
            break;
        }
        for (int v = y - r; v <= y + r; ++v) {
            const bool whole = v == y - r || v == y + r;
            for (int u = x - r; u <= x + r; u += whole ? 1 : 2 * r) {
                consider(u, v);
            }
        }
    }
    return best;
}

// The backdrop in shade next to an outline pixel, where a cast shadow is what lies behind its edge: the mean
// colour of the shadow's pixels in the nearest ring that holds any, within kReach.
std::optional<Rgb> shadeNear(const View& bitmap, const std::vector<quint8>& kind,
                             const std::vector<quint8>& isBackdrop, int x, int y) {
    const int width = bitmap.width;
    const int height = bitmap.height;
    for (int r = 1; r <= kReach; ++r) {
        Rgb sum{};
        int count = 0;
        for (int v = std::max(0, y - r); v <= std::min(height - 1, y + r); ++v) {
            const bool whole = v == y - r || v == y + r;
            for (int u = x - r; u <= x + r; u += whole ? 1 : 2 * r) {
                const std::size_t i = std::size_t(v) * std::size_t(width) + std::size_t(u);
                if (u < 0 || u >= width || !isBackdrop[i] || kind[i] != kShadeLike) {
                    continue;
                }
                const uchar* px = bitmap.at(u, v);
                for (std::size_t c = 0; c < 3; ++c) {
                    sum[c] += px[c];
                }
                ++count;
            }
        }
        if (count > 0) {
            return Rgb{sum[0] / float(count), sum[1] / float(count), sum[2] / float(count)};
        }
    }
    return std::nullopt;
}

int greenExcessOf(const uchar* px) {
    return int(px[1]) - std::max(int(px[0]), int(px[2]));
}

// A pixel on a soft ramp towards the backdrop (a motion-blurred edge): across kRampSpan either side along a
// row or a column its colour changes by kRampStep or more, in the direction in which it differs from the
// backdrop. Such a pixel is a mix, whatever its own colour, however far it lies from the backdrop. The
// answer is the step (along the row or the column) that leads away from the backdrop, or none.
std::optional<QPoint> rampAt(const View& bitmap, int x, int y, const Rgb& ground) {
    const uchar* px = bitmap.at(x, y);
    const Rgb off{float(px[0]) - ground[0], float(px[1]) - ground[1], float(px[2]) - ground[2]};
    const float offLength = off[0] * off[0] + off[1] * off[1] + off[2] * off[2];
    if (offLength < kPartLeast * kPartLeast) {
        return std::nullopt;
    }
    // +1 when the colour moves away from the backdrop from b to a, -1 towards it, 0 when it is no ramp.
    // a and b lie kRampSpan either side, nearA and nearB next to the pixel. A ramp spreads its change: the
    // neighbours hold little of it, and each half of the span some. A sharp edge between two parts is no
    // ramp.
    // `midA` and `midB`, only for the wider span, lie kRampSpan either side.
    auto along = [&](const uchar* a, const uchar* b, const uchar* nearA, const uchar* nearB,
                     const uchar* midA, const uchar* midB) {
        const bool wide = midA != nullptr;
        const Rgb step{float(a[0]) - float(b[0]), float(a[1]) - float(b[1]), float(a[2]) - float(b[2])};
        const float stepLength = step[0] * step[0] + step[1] * step[1] + step[2] * step[2];
        const float dot = step[0] * off[0] + step[1] * off[1] + step[2] * off[2];
        if (stepLength < kRampStep * kRampStep ||
            dot * dot < kRampAlign * kRampAlign * stepLength * offLength) {
            return 0;
        }
        float nearDot = 0;
        float firstHalf = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            nearDot += (float(nearA[c]) - float(nearB[c])) * step[c];
            firstHalf += (float(px[c]) - float(b[c])) * step[c];
        }
        const bool inTheMiddle =
            firstHalf >= kRampHalf * stepLength && stepLength - firstHalf >= kRampHalf * stepLength;
        if (wide) {
            // A part's own colour a few pixels in from a sharp edge is at one end of it, and a flat stretch
            // wider than a step of the blur (a band of one part between the backdrop and another) is no ramp.
            float midLength = 0;
            for (std::size_t c = 0; c < 3; ++c) {
                midLength += (float(midA[c]) - float(midB[c])) * (float(midA[c]) - float(midB[c]));
            }
            if (!inTheMiddle || 4 * midLength < kRampStep * kRampStep) {
                return 0;
            }
        }
        if (std::abs(nearDot) > kRampNear * stepLength || !inTheMiddle) {
            return dot > 0 ? 1 : -1;
        }
        return dot > 0 ? 2 : -2;
    };
    // Flat around the pixel, kRampSpan either way: no span sees a ramp (the wider one needs half a step
    // there).
    auto change = [](const uchar* a, const uchar* b) {
        int sum = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            sum += (int(a[c]) - int(b[c])) * (int(a[c]) - int(b[c]));
        }
        return sum;
    };
    const int flat = int(kRampStep * kRampStep / 4);
    const bool rowFlat = x < kRampSpan || x + kRampSpan >= bitmap.width ||
                         change(px + 4 * kRampSpan, px - 4 * kRampSpan) < flat;
    const bool columnFlat = y < kRampSpan || y + kRampSpan >= bitmap.height ||
                            change(px + std::ptrdiff_t(kRampSpan * bitmap.stride),
                                   px - std::ptrdiff_t(kRampSpan * bitmap.stride)) < flat;
    if (rowFlat && columnFlat) {
        return std::nullopt;
    }
    // A blur made of averaged frames moves in steps: on a flat stretch between two, only the wider span sees
    // the ramp, and says no more than that it is one, and only of a pixel well inside it.
    for (const int span : {kRampSpan, 2 * kRampSpan}) {
        const bool wide = span != kRampSpan;
        const int most = wide ? 1 : 2;
        if (x >= span && x + span < bitmap.width) {
            if (const int sign =
                    along(px + 4 * span, px - 4 * span, px + 4, px - 4, wide ? px + 4 * kRampSpan : nullptr,
                          wide ? px - 4 * kRampSpan : nullptr)) {
                return QPoint(std::clamp(sign, -most, most), 0);
            }
        }
        if (y >= span && y + span < bitmap.height) {
            const uchar* column = bitmap.at(x, y);
            const auto at = [&](int dy) {
                return column + std::ptrdiff_t(dy) * std::ptrdiff_t(bitmap.stride);
            };
            if (const int sign = along(at(span), at(-span), at(1), at(-1), wide ? at(kRampSpan) : nullptr,
                                       wide ? at(-kRampSpan) : nullptr)) {
                return QPoint(0, std::clamp(sign, -most, most));
            }
        }
    }
    return std::nullopt;
}

// Each pixel's ramp as rampAt found it: the step along the row or the column that leads away from the
// backdrop, 2 for a straight ramp and 1 for an uneven one; 0 off any ramp.
struct Ramps {
    std::vector<qint8> dx;
    std::vector<qint8> dy;
    int width = 0;

    bool on(std::size_t i) const { return dx[i] != 0 || dy[i] != 0; }
};

// The colour a ramp leads to: followed away from the backdrop up to kRampReach, the pixel that lies furthest
// along the line from the backdrop through the ramp's own colour. The walk ends where the colour leaves that
// line (another part), where it has not gone further for kRampPlateau pixels (the part itself: a blur made
// of averaged frames moves in steps, with short flat stretches between them), or where it has left the ramp
// for more than kRampFlat pixels (a part beyond it is another one).
const uchar* rampEnd(const View& bitmap, const Ramps& ramps, const std::vector<quint8>& isBackdrop, int x,
                     int y, QPoint step, const Rgb& ground) {
    const uchar* start = bitmap.at(x, y);
    const Rgb line{float(start[0]) - ground[0], float(start[1]) - ground[1], float(start[2]) - ground[2]};
    const float lineLength = std::sqrt(line[0] * line[0] + line[1] * line[1] + line[2] * line[2]);
    if (lineLength <= 0) {
        return start;
    }
    const uchar* end = start;
    float furthest = lineLength;
    int since = 0;
    int flat = 0;
    for (int k = 0; k < kRampReach && since <= kRampPlateau && flat <= kRampFlat; ++k) {
        x += step.x();
        y += step.y();
        if (x < 0 || y < 0 || x >= bitmap.width || y >= bitmap.height ||
            isBackdrop[std::size_t(y) * std::size_t(bitmap.width) + std::size_t(x)]) {
            break;
        }
        const uchar* px = bitmap.at(x, y);
        const Rgb off{float(px[0]) - ground[0], float(px[1]) - ground[1], float(px[2]) - ground[2]};
        const float along = (off[0] * line[0] + off[1] * line[1] + off[2] * line[2]) / lineLength;
        const float aside2 = off[0] * off[0] + off[1] * off[1] + off[2] * off[2] - along * along;
        const float aside = kPartLeast + kRampAside * along;
        if (aside2 > aside * aside) {
            break;
        }
        ++since;
        flat = ramps.on(std::size_t(y) * std::size_t(bitmap.width) + std::size_t(x)) ? 0 : flat + 1;
        if (along > furthest) {
            furthest = along;
            end = px;
            since = 0;
        }
    }
    return end;
}

Rgb rgbOf(const uchar* px) {
    return Rgb{float(px[0]), float(px[1]), float(px[2])};
}

// How far (channel distance) a colour lies from the backdrop next to it.
float fromGround(const Rgb& px, const Rgb& ground) {
    return std::sqrt((px[0] - ground[0]) * (px[0] - ground[0]) + (px[1] - ground[1]) * (px[1] - ground[1]) +
                     (px[2] - ground[2]) * (px[2] - ground[2]));
}

float fromGround(const uchar* px, const Rgb& ground) {
    return fromGround(rgbOf(px), ground);
}

// How well a pixel is explained as a mix of the backdrop and one colour: the colour's share, and the distance
// (squared, channels) of the pixel from the mix.
struct Mix {
    const uchar* colour = nullptr;
    float share = 0;
    float miss = std::numeric_limits<float>::max();
};

Mix mixOf(const Rgb& px, const uchar* colour, const Rgb& ground, float least = kPartLeast) {
    const Rgb off{px[0] - ground[0], px[1] - ground[1], px[2] - ground[2]};
    const Rgb towards{float(colour[0]) - ground[0], float(colour[1]) - ground[1],
                      float(colour[2]) - ground[2]};
    const float span = towards[0] * towards[0] + towards[1] * towards[1] + towards[2] * towards[2];
    if (span < least * least) {
        return {};
    }
    const float share =
        std::clamp((off[0] * towards[0] + off[1] * towards[1] + off[2] * towards[2]) / span, 0.0F, 1.0F);
    float miss = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        const float d = off[c] - share * towards[c];
        miss += d * d;
    }
    return {colour, share, miss};
}

Mix mixOf(const uchar* px, const uchar* colour, const Rgb& ground, float least = kPartLeast) {
    return mixOf(rgbOf(px), colour, ground, least);
}

// The eight directions, for looking around a pixel.
constexpr std::array<std::pair<int, int>, 8> kAround{
    {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}};

// Whether a pixel shows one colour, not an edge between two: the pixels kSettledReach away on every side
// are within `tolerance` of it in every channel.
bool settled(const View& bitmap, int x, int y, int tolerance = kSettled) {
    const uchar* px = bitmap.at(x, y);
    for (const auto& [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
        const int u = std::clamp(x + kSettledReach * dx, 0, bitmap.width - 1);
        const int v = std::clamp(y + kSettledReach * dy, 0, bitmap.height - 1);
        const uchar* other = bitmap.at(u, v);
        for (std::size_t c = 0; c < 3; ++c) {
            if (std::abs(int(other[c]) - int(px[c])) > tolerance) {
                return false;
            }
        }
    }
    return true;
}

// How far (channel distance) a pixel may lie from the line between the backdrop and a colour to be a mix of
// the two.
float mixAside(const Rgb& px, const Rgb& ground) {
    return kMixAside + kMixAsideShare * fromGround(px, ground);
}

float mixAside(const uchar* px, const Rgb& ground) {
    return mixAside(rgbOf(px), ground);
}

// Whether a pixel is a mix of the backdrop and `colour`, within mixAside of the line between them.
bool mixes(const uchar* px, const uchar* colour, const Rgb& ground) {
    const float aside = mixAside(px, ground);
    const Mix mix = mixOf(px, colour, ground);
    return mix.colour && mix.miss <= aside * aside;
}

// Of the colours kMixStep to kMixReach away along the eight directions that may make a mix (`mixable`: no
// backdrop, no green part, settled), the one a pixel is the best mix of with the backdrop, with at least
// `least` of it, within kMixAside plus kMixAsideShare of the pixel's distance from the backdrop; none when no
// colour is that close.
Mix mixedWith(const View& bitmap, const std::vector<quint8>& mixable, int x, int y, const Rgb& ground,
              float least) {
    const uchar* px = bitmap.at(x, y);
    const float aside = mixAside(px, ground);
    Mix best;
    best.miss = aside * aside;
    for (int r = kMixStep; r <= kMixReach; r += kMixStep) {
        for (const auto& [dx, dy] : kAround) {
            const int u = x + r * dx;
            const int v = y + r * dy;
            if (u < 0 || v < 0 || u >= bitmap.width || v >= bitmap.height ||
                !mixable[std::size_t(v) * std::size_t(bitmap.width) + std::size_t(u)]) {
                continue;
            }
            const Mix mix = mixOf(px, bitmap.at(u, v), ground);
            if (mix.colour && mix.share >= least && mix.share < kWhole && mix.miss < best.miss) {
                best = mix;
            }
        }
    }
    return best;
}

// A mix that motion blur leaves changes from pixel to pixel along the motion, or lies on the line between
// the backdrop and the colour it is made of. A pale green part beside a pale colour (a mint sleeve by a white
// cuff) lies near that line too, but is flat (within kFlatLevels of itself kSettledReach away on every side)
// and further from it than kFlatMiss (channel distance).
constexpr int kFlatLevels = 12;
constexpr float kFlatMiss = 16;

bool thinMix(const View& bitmap, int x, int y, const Mix& with) {
    return with.colour != nullptr &&
           (with.miss <= kFlatMiss * kFlatMiss || !settled(bitmap, x, y, kFlatLevels));
}

// Whether a pixel can be a mix of the backdrop and `colour`, which lies in direction (-dx, -dy) from it: a
// mix lies between the two, so straight on in direction (dx, dy), past pixels of the same mix, within
// kMixReach, comes the backdrop (or a pixel of its colour) or a mix that holds visibly less of the colour
// (kPartLeast, channel distance, nearer the backdrop). A pixel off the line between the two ends the look.
bool backdropBeyond(const View& bitmap, const std::vector<quint8>& isBackdrop,
                    const std::vector<quint8>& plain, const Field& field, QPoint origin, int x, int y, int dx,
                    int dy, const uchar* colour) {
    const float own = fromGround(bitmap.at(x, y), field.row(origin.y() + y).at(origin.x() + x).rgb);
    for (int r = 1; r <= kMixReach; ++r) {
        const int u = x + r * dx;
        const int v = y + r * dy;
        if (u < 0 || v < 0 || u >= bitmap.width || v >= bitmap.height) {
            return false;
        }
        const std::size_t i = std::size_t(v) * std::size_t(bitmap.width) + std::size_t(u);
        if (isBackdrop[i] || plain[i]) {
            return true;
        }
        const uchar* px = bitmap.at(u, v);
        const Rgb ground = field.row(origin.y() + v).at(origin.x() + u).rgb;
        if (!mixes(px, colour, ground)) {
            return false;
        }
        if (fromGround(px, ground) <= own - kPartLeast) {
            return true;
        }
    }
    return false;
}

// Whether a pixel lies in a flat patch of colour `own` (its colour averaged over nine pixels): the colour so
// averaged kSettledReach away on every side stays within kFlatLevels of it. The average, not the pixel:
// compression's speckle would part a patch's pixels one by one.
bool flatPatch(const View& bitmap, int x, int y, const Rgb& own) {
    for (const auto& [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
        const int u = std::clamp(x + kSettledReach * dx, 0, bitmap.width - 1);
        const int v = std::clamp(y + kSettledReach * dy, 0, bitmap.height - 1);
        if (channelApart(meanAround(bitmap, u, v), own) > float(kFlatLevels)) {
            return false;
        }
    }
    return true;
}

// Whether the green of a flat patch near the backdrop is its own, not the backdrop's smeared in by
// compression, which mixes the two: its colour lies kBlendEndLeast or more from the backdrop's, and no mix of
// the backdrop and a flat colour nearby, visibly apart from it, makes it (a green check at the edge of a
// garment, too narrow to be found as a green part). Motion blur's mixes change from pixel to pixel; a flat
// patch (flatPatch) kBlendEndLeast or more from the backdrop is such a mix only with the backdrop beyond it,
// however near its colour lies to one (a dark green check beside a red sleeve is 16 % of the sleeve on the
// backdrop, with other checks all round it). Nearer the backdrop a patch that a colour nearby explains holds
// little of it, whatever lies beyond: a heavy blur's slit of the backdrop between two legs is as flat as a
// check. A patch is one part, judged by its colour around the pixel, not by the pixel's speckle: the speckle
// would part its pixels one by one, and make the patch's own darker speckles a colour its lighter ones are a
// mix of.
bool ownGreen(const View& bitmap, const std::vector<quint8>& isBackdrop, const std::vector<quint8>& plain,
              const Field& field, QPoint origin, int x, int y, const Rgb& ground) {
    if (greenExcessOf(bitmap.at(x, y)) < kGreenPart || !settled(bitmap, x, y)) {
        return false;
    }
    const Rgb own = meanAround(bitmap, x, y);
    const float d = fromGround(own, ground);
    if (d < kPartLeast) {
        return false;
    }
    // Nearer the backdrop, only a flat patch: a slit of the backdrop between two parts is no flat patch.
    const bool flat = flatPatch(bitmap, x, y, own);
    if (d < kBlendEndLeast && !flat) {
        return false;
    }
    const float aside = mixAside(own, ground);
    for (int r = kMixStep; r <= kMixReach; r += kMixStep) {
        for (const auto& [dx, dy] : kAround) {
            const int u = x + r * dx;
            const int v = y + r * dy;
            if (u < 0 || v < 0 || u >= bitmap.width || v >= bitmap.height ||
                isBackdrop[std::size_t(v) * std::size_t(bitmap.width) + std::size_t(u)] ||
                !settled(bitmap, u, v)) {
                continue;
            }
            const uchar* colour = bitmap.at(u, v);
            if (const Mix mix = mixOf(own, colour, ground);
                mix.colour && mix.miss <= aside * aside && fromGround(colour, own) >= kPartLeast &&
                (!flat || d < kBlendEndLeast ||
                 backdropBeyond(bitmap, isBackdrop, plain, field, origin, x, y, -dx, -dy, colour))) {
                return false;
            }
        }
    }
    return true;
}

// The colour of the green part nearest a pixel along the eight directions, within `reach`, or none.
const uchar* greenPartNear(const View& bitmap, const std::vector<quint8>& core, int x, int y, int reach) {
    for (int r = 1; r <= reach; ++r) {
        for (const auto& [dx, dy] : kAround) {
            const int u = x + r * dx;
            const int v = y + r * dy;
            if (u >= 0 && v >= 0 && u < bitmap.width && v < bitmap.height &&
                core[std::size_t(v) * std::size_t(bitmap.width) + std::size_t(u)]) {
                return bitmap.at(u, v);
            }
        }
    }
    return nullptr;
}

// Clears every region of flagged pixels (joined left, right, up and down) with fewer than `least` pixels.
void dropSmallRegions(std::vector<quint8>& flags, int width, int height, qint64 least) {
    std::vector<quint8> seen(flags.size(), 0);
    std::vector<std::size_t> stack;
    std::vector<std::size_t> region;
    for (std::size_t start = 0; start < flags.size(); ++start) {
        if (!flags[start] || seen[start]) {
            continue;
        }
        seen[start] = 1;
        region.assign(1, start);
        stack.push_back(start);
        grow(stack, width, height, [&](std::size_t, std::size_t to) {
            if (!flags[to] || seen[to]) {
                return false;
            }
            seen[to] = 1;
            region.push_back(to);
            return true;
        });
        if (qint64(region.size()) < least) {
            for (const std::size_t i : region) {
                flags[i] = 0;
            }
        }
    }
}

// Whether a ramp, followed towards the backdrop, reaches it (or a pixel of its colour) within kRampReach:
// an edge between two parts of the figure leads to another part instead.
bool rampReachesBackdrop(const Ramps& ramps, const std::vector<quint8>& isBackdrop,
                         const std::vector<quint8>& plain, int height, int x, int y, QPoint step) {
    const int dx = std::clamp(step.x(), -1, 1);
    const int dy = std::clamp(step.y(), -1, 1);
    int off = 0;
    for (int k = 0; k < kRampReach && off <= kRampSpan; ++k) {
        x -= dx;
        y -= dy;
        if (x < 0 || y < 0 || x >= ramps.width || y >= height) {
            return false;
        }
        const std::size_t i = std::size_t(y) * std::size_t(ramps.width) + std::size_t(x);
        if (isBackdrop[i] || plain[i]) {
            return true;
        }
        off = ramps.on(i) ? 0 : off + 1;
    }
    return false;
}

// An edge between two parts of the figure is no mix with the backdrop, however well the backdrop and one of
// them explain its colour (the border of a cream check and a dark green one): a pixel flagged for parting
// `inside` the outline that is a blend of neighbours up to kPartEdgeSpan away, neither of them parted,
// backdrop or near its colour (but for a green part, which may lie that near), stays whole.
constexpr int kPartEdgeSpan = 4;

void keepPartEdges(std::vector<quint8>& parted, const std::vector<quint8>& isBackdrop,
                   const std::vector<quint8>& plain, const std::vector<quint8>& greenParts,
                   const std::vector<quint8>& inside, const QImage& bitmap, const Field& field,
                   QPoint origin) {
    const std::vector<quint8> wasParted = parted;
    const auto width = std::size_t(bitmap.width());
    for (std::size_t i = 0; i < parted.size(); ++i) {
        if (wasParted[i] && inside[i] &&
            blendOfNeighbours(bitmap, int(i % width), int(i / width), kPartEdgeSpan, [&](std::size_t j) {
                return !wasParted[j] && !isBackdrop[j] && !plain[j] &&
                       (greenParts[j] || farFromBackdrop(bitmap, field, origin, j));
            })) {
            parted[i] = 0;
        }
    }
}

// A thin mix inside the outline lies between the colour it is made of and the backdrop: straight on from it,
// away from that colour, comes the backdrop (or a pixel of its colour, or a mix with less of the colour).
// Where a part comes first, within kMixStep (a green part, or one the backdrop does not show through: a hat
// over hair, a ball held before the trousers, a near green shirt behind a hand, a navy check beside a
// sliver of a dark green one), the pixel is the edge between two parts, which compression's coarser colour
// moved off the line between them: it stays whole. Further on, such a part ends a mix only where every
// pixel before it is a mix of the backdrop with the colour or with the part itself (a blurred sleeve's
// plateau beside the body, a hand's blurred edge): one that is neither (the border of a navy check and a
// sliver of a dark green one as bright as the backdrop) shows that no backdrop lies between, and the pixel
// is a part of its own, however well its colour reads as a mix. So does a part further off than the blend
// could reach: a blend that turns into the colour within a pixel or two ends at the backdrop as soon.
void keepEdgesBesideParts(std::vector<quint8>& parted, const std::vector<quint8>& thin,
                          const std::vector<quint8>& seeThrough, const std::vector<quint8>& inside,
                          const std::vector<uchar>& ends, const std::vector<quint8>& greenParts,
                          const std::vector<quint8>& isBackdrop, const std::vector<quint8>& plain,
                          const View& bitmap, const Field& field, QPoint origin) {
    const auto groundAt = [&](int u, int v) { return field.row(origin.y() + v).at(origin.x() + u).rgb; };
    // Whether a pixel lies on the line between the backdrop and `colour`.
    const auto mixAt = [&](int u, int v, const uchar* colour) {
        return mixes(bitmap.at(u, v), colour, groundAt(u, v));
    };
    // How far beyond a mix the backdrop lies at most, when `colour` lies in direction (dx, dy): a blend runs
    // at an even pace (motion blur), so the way from the pixel to the first pixel of the colour whole, which
    // holds 1 - share of it, sets the way on to the backdrop, which holds the share.
    const auto blendBeyond = [&](int x, int y, int dx, int dy, const uchar* colour) {
        const float share = mixOf(bitmap.at(x, y), colour, groundAt(x, y)).share;
        int whole = 1;
        for (; whole < kMixReach; ++whole) {
            const int u = x + whole * dx;
            const int v = y + whole * dy;
            if (u < 0 || v < 0 || u >= bitmap.width || v >= bitmap.height ||
                mixOf(bitmap.at(u, v), colour, groundAt(u, v)).share >= kWhole) {
                break;
            }
        }
        return share * float(whole) / std::max(1 - share, 1 - kWhole);
    };
    // Whether, from (x, y) in direction (dx, dy), the backdrop comes before a part next to the pixel.
    const auto backdropFirst = [&](int x, int y, int dx, int dy, const uchar* colour) {
        const float own = fromGround(bitmap.at(x, y), groundAt(x, y));
        for (int r = 1; r <= kMixReach; ++r) {
            const int u = x + r * dx;
            const int v = y + r * dy;
            if (u < 0 || v < 0 || u >= bitmap.width || v >= bitmap.height) {
                return true;
            }
            const std::size_t j = std::size_t(v) * std::size_t(bitmap.width) + std::size_t(u);
            if (isBackdrop[j] || plain[j]) {
                return true;
            }
            if (greenParts[j]) {
                return r > kMixStep;
            }
            if (!seeThrough[j]) {
                if (r <= kMixStep || float(r) > float(kMixStep) + blendBeyond(x, y, -dx, -dy, colour)) {
                    return false;
                }
                // The backdrop lies between only where each pixel passed is a mix of it with the colour or
                // with the part.
                const uchar* part = bitmap.at(u, v);
                for (int k = 1; k < r; ++k) {
                    if (!mixAt(x + k * dx, y + k * dy, colour) && !mixAt(x + k * dx, y + k * dy, part)) {
                        return false;
                    }
                }
                return true;
            }
            if (mixAt(u, v, colour) && fromGround(bitmap.at(u, v), groundAt(u, v)) <= own - kPartLeast) {
                return true;
            }
        }
        return true;
    };
    for (std::size_t i = 0; i < parted.size(); ++i) {
        if (!parted[i] || !thin[i] || !inside[i]) {
            continue;
        }
        const int x = int(i % std::size_t(bitmap.width));
        const int y = int(i / std::size_t(bitmap.width));
        const uchar* end = &ends[4 * i];
        bool seen = false;
        bool mix = false;
        for (int r = kMixStep; r <= kMixReach && !mix; r += kMixStep) {
            for (const auto& [dx, dy] : kAround) {
                const int u = x + r * dx;
                const int v = y + r * dy;
                if (u < 0 || v < 0 || u >= bitmap.width || v >= bitmap.height) {
                    continue;
                }
                const uchar* colour = bitmap.at(u, v);
                if (colour[0] != end[0] || colour[1] != end[1] || colour[2] != end[2]) {
                    continue;
                }
                seen = true;
                if (backdropFirst(x, y, -dx, -dy, colour)) {
                    mix = true;
                    break;
                }
            }
        }
        if (seen && !mix) {
            parted[i] = 0;
        }
    }
}

// Writes a pixel parted into `alpha` of a part and the rest of `ground`, premultiplied; with `despill`, with
// no more green above its red and blue than the part's own excess, `ownGreen`.
void writeParted(uchar* to, const uchar* px, const Rgb& ground, float alpha, bool despill, int ownGreen) {
    if (alpha < kFaintest) {
        std::memset(to, 0, 4);
        return;
    }
    float colour[3];
    for (std::size_t c = 0; c < 3; ++c) {
        colour[c] = std::clamp(float(px[c]) - (1 - alpha) * ground[c], 0.0F, 255 * alpha);
    }
    if (despill) {
        colour[1] = std::min(colour[1], std::max(colour[0], colour[2]) + alpha * float(ownGreen));
    }
    for (std::size_t c = 0; c < 3; ++c) {
        to[c] = uchar(nearest(colour[c]));
    }
    to[3] = uchar(nearest(255 * alpha));
}

// Lines of a green part's colour a few pixels wide (loose strands, whiskers) that run out from it over the
// backdrop. The look, averaged over nine pixels, takes a line a pixel wide for backdrop, and no pixel of one
// holds the part's colour whole: compression spreads a line over the pixels beside it, its hue further than
// its brightness. A pixel is on a line when its offset from the backdrop next to it points towards the
// part's colour (cosine kLineAlign or more) and holds kLineLeast of it or more, but no more than kLineMost
// (the edge of a pale part beside a green close to the backdrop's points that way too, far beyond the green
// itself), beyond the grain in that direction, and either stands out as a ridge (the pixels kLineSpan or
// kLineSpan + 1 away on both sides of it along a row, a column or a diagonal hold at most kLineSide of its
// share) or lies beside such a pixel. A line starts within kLineFoot of the part (the part's own edge, a mix
// too, lies between), takes the part's colour there, runs on over gaps of a pixel (compression turns one from
// the part's hue here and there), and counts only when it reaches kLineLength pixels from the part and one in
// kLineRidges of its pixels or more is a ridge: grain by a part's edge, or the ringing along another part's
// edge, makes no line.
constexpr float kLineLeast = 0.15F;
constexpr float kLineMost = 1.5F;
constexpr float kLineAlign = 0.5F;
constexpr float kLineSide = 0.6F;
constexpr int kLineSpan = 2;
constexpr int kLineFoot = 6;
constexpr int kLineGap = 2;
constexpr int kLineLength = 12;
constexpr std::size_t kLineRidges = 2;
// The grain a single pixel shows: this share of the backdrop's pixels lie within it, in each channel. Grain
// moves the channels together: along the line's colour it reaches at most the sum of each channel's part, and
// a line's pixel lies kLineGrain times that far out.
constexpr float kLineGrainShare = 0.99F;
constexpr float kLineGrain = 1.5F;
// Every pixel of a line keeps at least this much of the part, and a line stays one piece by steps left,
// right, up and down: the cleanup after the matte joins pixels of alpha 48 and more that way, and would take
// a line broken into dots for specks.
constexpr float kLineFloor = 0.2F;
// A line's brightness says how much of it a pixel holds where the part and the backdrop differ in brightness
// by kLineLuma or more.
constexpr float kLineLuma = 16;
// A ridge's sides lie within kLineSideGrain times the grain of the backdrop; beside a line, a pixel within
// kLineBeside times it is backdrop.
constexpr float kLineSideGrain = 3;
constexpr float kLineBeside = 2;

float brightnessOf(const Rgb& colour) {
    return 0.299F * colour[0] + 0.587F * colour[1] + 0.114F * colour[2];
}

// Per channel, how far the backdrop's pixels themselves (not averaged) stray from the backdrop next to them:
// the kLineGrainShare quantile, read on every third row and column.
Rgb pixelGrain(const View& view, const Field& field, QPoint origin, const std::vector<quint8>& isBackdrop) {
    std::array<std::array<qint64, 256>, 3> histogram{};
    qint64 total = 0;
    for (int y = 0; y < view.height; y += 3) {
        const Field::Row grounds = field.row(origin.y() + y);
        for (int x = 0; x < view.width; x += 3) {
            if (!isBackdrop[std::size_t(y) * std::size_t(view.width) + std::size_t(x)]) {
                continue;
            }
            const uchar* px = view.at(x, y);
            const Rgb ground = grounds.at(origin.x() + x).rgb;
            for (std::size_t c = 0; c < 3; ++c) {
                ++histogram[c][std::size_t(std::min(255L, std::lround(std::abs(float(px[c]) - ground[c]))))];
            }
            ++total;
        }
    }
    Rgb grain{};
    for (std::size_t c = 0; c < 3; ++c) {
        qint64 seen = 0;
        std::size_t level = 0;
        while (level < 255 && (seen += histogram[c][level]) < qint64(kLineGrainShare * float(total))) {
            ++level;
        }
        grain[c] = float(level);
    }
    return grain;
}

// The pixels of the green lines (in the box) and the colour of the part each runs out from.
struct GreenLines {
    std::vector<std::size_t> pixels;
    std::vector<Rgb> colours;
    std::vector<std::size_t> beside;  // backdrop beside a line, that the look saw the line in
};

// The pixels on each side of a step of two or more (diagonal, or over a gap) that make a line one piece by
// steps left, right, up and down: along the row first or along the column first, whichever passes pixels
// that hold more of `share`.
template <typename Share>
std::vector<QPoint> bridgeOf(QPoint from, QPoint step, Share&& share) {
    std::array<std::vector<QPoint>, 2> paths;
    float weakest[2] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    for (std::size_t order = 0; order < 2; ++order) {
        QPoint at = from;
        const QPoint to = from + step;
        while (true) {
            if (order == 0 ? at.x() != to.x() : at.y() == to.y()) {
                at.rx() += to.x() > at.x() ? 1 : -1;
            } else {
                at.ry() += to.y() > at.y() ? 1 : -1;
            }
            if (at == to) {
                break;
            }
            paths[order].push_back(at);
            weakest[order] = std::min(weakest[order], share(at));
        }
    }
    return weakest[0] >= weakest[1] ? paths[0] : paths[1];
}

// The green lines running out from `greenParts` (in the box; `nearParts` is the zone around them that holds
// kLineFoot), each pixel with the colour of the part it runs out from, and the pixels beside them that are
// backdrop.
GreenLines greenLinesOf(const View& view, const Field& field, QPoint origin, const AlphaMask& greenParts,
                        const std::vector<quint8>& nearParts, const std::vector<quint8>& inside,
                        const std::vector<quint8>& isBackdrop) {
    const int width = view.width;
    const int height = view.height;
    const std::vector<quint8>& parts = greenParts.pixels;
    const Rgb grain = pixelGrain(view, field, origin, isBackdrop);
    auto index = [width](int x, int y) { return std::size_t(y) * std::size_t(width) + std::size_t(x); };
    // The share of `colour` in a pixel; with `strict`, 0 unless the offset points that way beyond the grain
    // and the share is at least kLineLeast.
    auto shareAt = [&](int x, int y, const Rgb& colour, bool strict) {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            return 0.0F;
        }
        const uchar* px = view.at(x, y);
        const Rgb ground = field.at(origin.x() + x, origin.y() + y).rgb;
        float dot = 0;
        float span = 0;
        float offLength = 0;
        float spread = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            const float towards = colour[c] - ground[c];
            const float off = float(px[c]) - ground[c];
            dot += off * towards;
            span += towards * towards;
            offLength += off * off;
            spread += grain[c] * std::abs(towards);
        }
        if (span < kPartLeast * kPartLeast || dot <= 0) {
            return 0.0F;
        }
        const float share = dot / span;
        if (strict && (dot * dot < kLineAlign * kLineAlign * span * offLength || dot < kLineGrain * spread ||
                       share < kLineLeast || share > kLineMost)) {
            return 0.0F;
        }
        return share;
    };
    // Backdrop beside a ridge: little of the line's colour, and nothing else (the edge of another part rings
    // as thin as a line, with that part beside it).
    auto backdropBeside = [&](int x, int y, float own, const Rgb& colour) {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            return false;
        }
        if (shareAt(x, y, colour, true) > kLineSide * own) {
            return false;
        }
        if (isBackdrop[index(x, y)]) {
            return true;
        }
        const uchar* px = view.at(x, y);
        const Rgb ground = field.at(origin.x() + x, origin.y() + y).rgb;
        for (std::size_t c = 0; c < 3; ++c) {
            if (std::abs(float(px[c]) - ground[c]) > kLineSideGrain * std::max(grain[c], 1.0F)) {
                return false;
            }
        }
        return true;
    };
    auto ridge = [&](int x, int y, float own, const Rgb& colour) {
        for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}, std::pair{1, -1}}) {
            for (int d = kLineSpan; d <= kLineSpan + 1; ++d) {
                if (backdropBeside(x - d * dx, y - d * dy, own, colour) &&
                    backdropBeside(x + d * dx, y + d * dy, own, colour)) {
                    return true;
                }
            }
        }
        return false;
    };
    auto open = [&](int x, int y) {
        const std::size_t i = index(x, y);
        return !parts[i] && !inside[i];
    };
    // 0: not on a line; kRidge: a ridge; kBesideRidge: beside one.
    constexpr int kRidge = 2;
    constexpr int kBesideRidge = 1;
    // While a line is followed, its colour stays: what a pixel was found to be is asked once a line (a line
    // asks about a few hundred pixels at most, so these stay small).
    std::unordered_set<std::size_t> asked;
    std::unordered_map<std::size_t, bool> ridgeMemo;
    auto ridgeOnce = [&](int x, int y, const Rgb& colour) {
        const auto [at, fresh] = ridgeMemo.try_emplace(index(x, y), false);
        if (fresh) {
            const float share = shareAt(x, y, colour, true);
            at->second = share > 0 && ridge(x, y, share, colour);
        }
        return at->second;
    };
    auto onLine = [&](int x, int y, const Rgb& colour) {
        if (shareAt(x, y, colour, true) <= 0) {
            return 0;
        }
        if (ridgeOnce(x, y, colour)) {
            return kRidge;
        }
        for (const auto& [dx, dy] : kAround) {
            const int u = x + dx;
            const int v = y + dy;
            if (u >= 0 && v >= 0 && u < width && v < height && open(u, v) && ridgeOnce(u, v, colour)) {
                return kBesideRidge;
            }
        }
        return 0;
    };
    // Steps to the next pixel of a line, the nearest first.
    std::vector<QPoint> steps;
    for (int ring = 1; ring <= kLineGap; ++ring) {
        for (int v = -ring; v <= ring; ++v) {
            for (int u = -ring; u <= ring; ++u) {
                if (std::max(std::abs(u), std::abs(v)) == ring) {
                    steps.emplace_back(u, v);
                }
            }
        }
    }
    GreenLines lines;
    // 0 not looked at, 1 on a line, 2 on a line too short.
    std::vector<quint8> state(std::size_t(width) * std::size_t(height), 0);
    std::vector<std::size_t> region;
    std::vector<std::pair<QPoint, QPoint>> bridges;  // from, step
    for (int y = 0; y < height; ++y) {
        const Field::Row grounds = field.row(origin.y() + y);
        for (int x = 0; x < width; ++x) {
            const std::size_t start = index(x, y);
            if (!nearParts[start] || state[start] != 0 || !open(x, y)) {
                continue;
            }
            // A line's pixel lies beyond kLineGrain times the grain in one channel at least: most pixels by
            // a part are told from one without asking which part.
            const uchar* own = view.at(x, y);
            const Rgb ground = grounds.at(origin.x() + x).rgb;
            bool beyond = false;
            for (std::size_t c = 0; c < 3 && !beyond; ++c) {
                beyond = std::abs(float(own[c]) - ground[c]) >= kLineGrain * grain[c];
            }
            if (!beyond) {
                continue;
            }
            Rgb colour{};
            int count = 0;
            for (int v = std::max(0, y - kLineFoot); v <= std::min(height - 1, y + kLineFoot); ++v) {
                for (int u = std::max(0, x - kLineFoot); u <= std::min(width - 1, x + kLineFoot); ++u) {
                    if (parts[index(u, v)]) {
                        const uchar* px = view.at(u, v);
                        for (std::size_t c = 0; c < 3; ++c) {
                            colour[c] += float(px[c]);
                        }
                        ++count;
                    }
                }
            }
            if (count == 0) {
                continue;
            }
            for (float& c : colour) {
                c /= float(count);
            }
            // A line starts on a ridge.
            if (const float share = shareAt(x, y, colour, true); share <= 0 || !ridge(x, y, share, colour)) {
                continue;
            }
            asked.clear();
            ridgeMemo.clear();
            region.assign(1, start);
            bridges.clear();
            state[start] = 1;
            bool reaches = false;
            std::size_t ridges = 1;
            for (std::size_t next = 0; next < region.size(); ++next) {
                const QPoint from(int(region[next] % std::size_t(width)),
                                  int(region[next] / std::size_t(width)));
                for (const QPoint& step : steps) {
                    const int u = from.x() + step.x();
                    const int v = from.y() + step.y();
                    if (u < 0 || v < 0 || u >= width || v >= height || state[index(u, v)] != 0 ||
                        !open(u, v) || !asked.insert(index(u, v)).second) {
                        continue;
                    }
                    const int on = onLine(u, v, colour);
                    if (on == 0) {
                        continue;
                    }
                    ridges += on == kRidge ? 1 : 0;
                    state[index(u, v)] = 1;
                    region.push_back(index(u, v));
                    if (step.manhattanLength() > 1) {
                        bridges.emplace_back(from, step);
                    }
                    // Out of reach of the part: no part pixel within kLineLength - 1 either way.
                    bool near = false;
                    for (int b = std::max(0, v - kLineLength + 1);
                         b <= std::min(height - 1, v + kLineLength - 1) && !near && !reaches; ++b) {
                        const auto row = parts.begin() + std::ptrdiff_t(index(0, b));
                        near = std::any_of(row + std::max(0, u - kLineLength + 1),
                                           row + std::min(width, u + kLineLength),
                                           [](quint8 p) { return p != 0; });
                    }
                    reaches = reaches || !near;
                }
            }
            if (!reaches || kLineRidges * ridges < region.size()) {
                for (const std::size_t i : region) {
                    state[i] = 2;
                }
                continue;
            }
            for (const auto& [from, step] : bridges) {
                const auto share = [&](QPoint at) {
                    return state[index(at.x(), at.y())] == 1 ? 1.0F : shareAt(at.x(), at.y(), colour, false);
                };
                for (const QPoint& at : bridgeOf(from, step, share)) {
                    if (state[index(at.x(), at.y())] == 0 && open(at.x(), at.y())) {
                        state[index(at.x(), at.y())] = 1;
                        region.push_back(index(at.x(), at.y()));
                    }
                }
            }
            lines.pixels.insert(lines.pixels.end(), region.begin(), region.end());
            lines.colours.insert(lines.colours.end(), region.size(), colour);
        }
    }
    // Beside a line, the look averages the line in: a pixel there that strays from the backdrop by no more
    // than kLineBeside times the grain in every channel (compression's ringing by a thin line) is backdrop.
    for (const std::size_t i : lines.pixels) {
        const int x = int(i % std::size_t(width));
        const int y = int(i / std::size_t(width));
        for (const auto& [dx, dy] : kAround) {
            const int u = x + dx;
            const int v = y + dy;
            if (u < 0 || v < 0 || u >= width || v >= height || state[index(u, v)] == 1 || !open(u, v)) {
                continue;
            }
            const uchar* px = view.at(u, v);
            const Rgb ground = field.at(origin.x() + u, origin.y() + v).rgb;
            bool near = true;
            for (std::size_t c = 0; c < 3 && near; ++c) {
                near = std::abs(float(px[c]) - ground[c]) <= kLineBeside * std::max(grain[c], 1.0F);
            }
            if (near) {
                state[index(u, v)] = 1;
                lines.beside.push_back(index(u, v));
            }
        }
    }
    return lines;
}

// Writes the green lines over the matte: each pixel parted into the line, at least kLineFloor of it, and the
// backdrop next to it.
void drawGreenLines(QImage& out, const View& view, const Field& field, QPoint origin,
                    const GreenLines& lines) {
    for (const std::size_t i : lines.beside) {
        std::memset(out.scanLine(origin.y() + int(i / std::size_t(view.width))) +
                        4 * (origin.x() + int(i % std::size_t(view.width))),
                    0, 4);
    }
    for (std::size_t k = 0; k < lines.pixels.size(); ++k) {
        const int x = int(lines.pixels[k] % std::size_t(view.width));
        const int y = int(lines.pixels[k] / std::size_t(view.width));
        const uchar* px = view.at(x, y);
        const Rgb ground = field.at(origin.x() + x, origin.y() + y).rgb;
        const Rgb& colour = lines.colours[k];
        float dot = 0;
        float span = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            dot += (float(px[c]) - ground[c]) * (colour[c] - ground[c]);
            span += (colour[c] - ground[c]) * (colour[c] - ground[c]);
        }
        // Compression keeps a line's brightness at full resolution and its hue at half: where the brightness
        // tells, the larger of the two shares is the truer.
        const float lineLuma = brightnessOf(colour) - brightnessOf(ground);
        const float lumaShare =
            std::abs(lineLuma) >= kLineLuma
                ? (brightnessOf(Rgb{float(px[0]), float(px[1]), float(px[2])}) - brightnessOf(ground)) /
                      lineLuma
                : 0.0F;
        const float alpha = std::clamp(std::max(span > 0 ? dot / span : 1.0F, lumaShare), kLineFloor, 1.0F);
        // The colour parted from the backdrop, leaning on the part's as less of the line is in the pixel:
        // compression's error in a faint pixel grows as much as the pixel is faint.
        uchar* to = out.scanLine(origin.y() + y) + 4 * (origin.x() + x);
        for (std::size_t c = 0; c < 3; ++c) {
            const float parted = std::clamp(ground[c] + (float(px[c]) - ground[c]) / alpha, 0.0F, 255.0F);
            to[c] = uchar(std::lround(alpha * (alpha * parted + (1 - alpha) * colour[c])));
        }
        to[3] = uchar(std::lround(255 * alpha));
    }
}

}  // namespace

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

namespace {

// ---- The matte's steps, in the order backdropMatte takes them.

// Step 1's answer: the backdrop next to every pixel of the frame, and the box the other steps work in, with
// the pixels of the box the backdrop was learnt from (`sample`).
struct Learnt {
    Field field;
    QRect box;
    std::vector<quint8> sample;
};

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

// The steps after the first, over the box: each fills its own arrays from the frame, the backdrop next to
// each pixel and what the steps before it found. The arrays of the green steps stay empty on black.
struct Matte {
    Matte(const QImage& whole, const Learnt& learnt, PetBackdrop backdropKind)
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

    // The steps, in order; those from findGreenZones to keepSpecklesBetweenParts only on a green backdrop.
    void findBackdrop(const std::vector<quint8>& boxSample);
    void keepPlainOnlyOffParts();
    void findOutline();
    void keepPlainOffPartEdges();
    void findGreenZones();
    void findRampsAndSeeThrough();
    void findGreenParts();
    void growGreenParts();
    void findThinMixes();
    void keepSpecklesBetweenParts();
    std::optional<QImage> write() const;
    Rgb behindEdge(int x, int y, const uchar* px) const;

    PetBackdrop backdrop;
    QSize frameSize;
    QRect box;  // in the frame
    const Field& field;
    QImage source;  // the frame's pixels in the box, read in place
    View view;
    int width;
    int height;
    std::size_t n;

    // Steps 2 and 3: how each pixel looks, and what is backdrop.
    std::vector<quint8> kind;  // a Kind
    // The pixel itself within kGroundChannel of the backdrop in every channel, and no flat patch: maybe the
    // backdrop. Only the green steps and the cut-out on green read it. kPlainEdge marks an edge between two
    // parts of the inside among them.
    std::vector<quint8> plain;
    std::vector<quint8> isBackdrop;
    // Step 4: the outline.
    std::vector<quint8> shadowNear;  // a cast shadow within kReach: what shows through an edge there
    std::vector<quint8> inside;      // the figure clear of the outline
    // Steps 5 to 9, on a green backdrop.
    std::vector<quint8> mixable;  // colours a green-looking pixel may be a thin mix of with the backdrop
    // Compression smears the backdrop's green a few pixels into the figure: within kSpillReach of the
    // backdrop (or a pocket of its colour) it is taken out of pixels that no green part of the figure is
    // near.
    std::vector<quint8> spillZone;
    std::vector<quint8> smeared;   // within kSmear of it: a green part there may be the backdrop's smear
    std::vector<quint8> rampZone;  // within kRampZone of it: where blurred edges are looked for
    Ramps ramps;
    std::vector<quint8> seeThrough;  // where the backdrop can show through: its green is spilt there too
    std::vector<quint8> ramp;        // parted along a ramp or as a thin mix, towards `ends`
    std::vector<uchar> ends;         // per pixel on a ramp, the colour it leads to (RGB and 255)
    std::vector<quint8> thin;        // parted as a thin mix
    AlphaMask greenParts;
    std::vector<quint8> greenNear;  // within kSpillReach of a green part
    GreenLines lines;               // thin lines of a green part's colour, parted pixel by pixel
    // Step 10: speckles kept whole, each written as the mean of the two parts either side of it.
    struct Between {
        std::size_t at;
        std::size_t one;
        std::size_t other;
    };
    std::vector<Between> between;
};

// Steps 2 and 3: each pixel is backdrop-like (within the grain of the backdrop next to it), of the backdrop's
// hue beyond the grain, or the figure; the regions they make decide what is backdrop.
void Matte::findBackdrop(const std::vector<quint8>& boxSample) {
    Look look = lookOf(source, box.topLeft(), field, boxSample);
    const quint16 limit =
        grainLimit(look.grain, backdrop == PetBackdrop::black ? kGrainLeastOnBlack : kGrainLeast);
    const std::array<quint8, 3> channelLimit = channelLimits(look.channelGrain);
    kind.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const quint8* off = &look.offsets[3 * i];
        const bool near = look.distance[i] <= limit && off[0] <= channelLimit[0] &&
                          off[1] <= channelLimit[1] && off[2] <= channelLimit[2];
        kind[i] = near ? quint8(kBackdropLike) : look.shade[i] ? quint8(kShadeLike) : quint8(kFigure);
    }
    plain = std::move(look.plain);
    if (backdrop == PetBackdrop::green) {
        keepPlainOnlyOffParts();
    }
    isBackdrop = backdropOf(kind, look, backdrop != PetBackdrop::black, width, height);
}

// A pixel beyond the grain by its look may still be the backdrop itself: where the look was pulled off it by
// a part beside it (a slit between a cuff and the body), or where it lies on the way from the backdrop to a
// part (a blurred edge). Where the look is the pixel's own colour and stays it kPlainReach either way, the
// pixel and its neighbourhood lie off the backdrop alike: a part close to its colour (a sleeve), no backdrop,
// however near it lies.
void Matte::keepPlainOnlyOffParts() {
    const auto mean = [this](int x, int y) { return meanAround(view, x, y); };
    for (int y = kPlainReach; y + kPlainReach < height; ++y) {
        for (int x = kPlainReach; x + kPlainReach < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (!plain[i] || kind[i] == kBackdropLike) {
                continue;
            }
            const uchar* px = view.at(x, y);
            const Rgb look = mean(x, y);
            if (channelApart(rgbOf(px), look) > kPlainPull ||
                channelApart(mean(x - kPlainReach, y), mean(x + kPlainReach, y)) > kPlainSlope ||
                channelApart(mean(x, y - kPlainReach), mean(x, y + kPlainReach)) > kPlainSlope) {
                continue;
            }
            plain[i] = 0;
        }
    }
}

// Step 4: figure pixels within kBand of the backdrop are the outline, parted into figure and backdrop by the
// last step; the rest of the figure is its inside.
void Matte::findOutline() {
    const std::vector<quint8> outline = zoneOf(width, height, kBand, flagsOf(isBackdrop));
    // Where a cast shadow lies within reach: only there is the shadow what shows through an edge.
    shadowNear =
        zoneOf(width, height, kReach, [backdropAt = isBackdrop.data(), kindAt = kind.data()](std::size_t i) {
            return (backdropAt[i] != 0) & (kindAt[i] == kShadeLike);
        });
    inside.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        inside[i] = !isBackdrop[i] && !outline[i];
    }
}

// A plain pixel that is an edge between two parts: still plain to every step that looks for the backdrop
// near a pixel (an edge next to the backdrop's colour still lets its green spill), but not cut out.
constexpr quint8 kPlainEdge = 2;

// Step 4, on green, too: a plain pixel of the inside may be a gap of the backdrop between two parts (a slit
// between a cuff and the body), cut out like the outline. One that is a blend of two parts beside it, both
// settled, neither plain nor near the backdrop's colour, and that the blend explains better than the
// backdrop does, is the edge between them instead, which compression pulled within kGroundChannel of the
// backdrop (a dark green check's border with an emerald one): it stays. A slit beside a cuff lies nearer
// the backdrop than any blend of the cuff with what is beside it.
void Matte::keepPlainOffPartEdges() {
    const auto part = [&](std::size_t j) {
        return !plain[j] && !isBackdrop[j] && farFromBackdrop(source, field, box.topLeft(), j) &&
               settled(view, int(j % std::size_t(width)), int(j / std::size_t(width)));
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (!plain[i] || !inside[i]) {
                continue;
            }
            const Rgb own = rgbOf(view.at(x, y));
            const float ground = fromGround(own, field.at(box.left() + x, box.top() + y).rgb);
            if (blendOfNeighbours(source, x, y, kPartEdgeSpan, part, [&](const Rgb& a, const Rgb& b) {
                    return apartFromBlend(own, a, b) < ground * ground;
                })) {
                plain[i] = kPlainEdge;
            }
        }
    }
}

// Step 5, on green: the colours a green-looking pixel may be a thin mix of with the backdrop (no backdrop,
// not green-looking, settled), and the zones around the backdrop where its green spills or smears. Pockets of
// the backdrop's own colour between parts count as backdrop here: the mixes around them are no green part.
void Matte::findGreenZones() {
    // Only a green-looking pixel asks, so only colours within its reach are looked at.
    std::vector<quint8> greenLooking(n);
    for (int y = 0; y < height; ++y) {
        const uchar* row = view.at(0, y);
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            greenLooking[i] = !isBackdrop[i] && greenExcessOf(row + 4 * x) >= kGreenPart;
        }
    }
    const std::vector<quint8> asked = zoneOf(width, height, kMixReach, flagsOf(greenLooking));
    mixable.assign(n, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            mixable[i] = asked[i] && !isBackdrop[i] && !greenLooking[i] && settled(view, x, y);
        }
    }
    const auto ground = [backdropAt = isBackdrop.data(), plainAt = plain.data()](std::size_t i) {
        return (backdropAt[i] | plainAt[i]) != 0;
    };
    spillZone = zoneOf(width, height, kSpillReach, ground);
    smeared = zoneOf(width, height, kSmear, ground);
    rampZone = zoneOf(width, height, kRampZone, ground);
}

// Step 6, on green: blurred edges, ramps near the backdrop that lead down to it. The backdrop in shade is a
// shadow or a garment, either of them whole. Then what of the figure the backdrop can show through: the
// green-looking pixels and ramps joined to it. A green part inside the figure (an eye) may look like a mix,
// but nothing is seen through it.
void Matte::findRampsAndSeeThrough() {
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
    rampZone = {};  // no later step reads it
}

// Step 7, on green: what each green-looking pixel of the figure is. On a ramp that reaches the backdrop it is
// parted towards the colour the ramp leads to; where the backdrop shows through it may be a thin mix of the
// backdrop and a colour near it; otherwise, beyond the smear zone, it is a green part. A green patch too
// small to be a part is the plateau of a thin mix, where a pale part swept over the backdrop. A thin green
// part (a hat's brim) is kept: mixes are told from it by their colour.
void Matte::findGreenParts() {
    ramp.assign(n, 0);
    ends.assign(4 * n, 0);
    thin.assign(n, 0);
    const std::vector<quint8> mixableNear = zoneOf(width, height, kMixReach, flagsOf(mixable));
    greenParts = AlphaMask{std::vector<quint8>(n, 0), width, height};
    for (int y = 0; y < height; ++y) {
        const uchar* row = source.constScanLine(y);
        const Field::Row grounds = field.row(box.top() + y);
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (isBackdrop[i]) {
                continue;
            }
            const QPoint step(ramps.dx[i], ramps.dy[i]);
            if (ramps.on(i) && rampReachesBackdrop(ramps, isBackdrop, plain, height, x, y, step)) {
                const Rgb ground = grounds.at(box.left() + x).rgb;
                const uchar* end =
                    rampEnd(view, ramps, isBackdrop, x, y,
                            QPoint(std::clamp(step.x(), -1, 1), std::clamp(step.y(), -1, 1)), ground);
                // A ramp whose pixel already is the colour it leads to is the part itself.
                if (mixOf(row + 4 * x, end, ground).share < kWhole) {
                    ramp[i] = 1;
                    std::memcpy(&ends[4 * i], end, 3);
                    ends[4 * i + 3] = 255;
                    continue;
                }
            }
            if (greenExcessOf(row + 4 * x) < kGreenPart) {
                continue;
            }
            if (kind[i] == kFigure && seeThrough[i] && mixableNear[i]) {
                if (const Mix with =
                        mixedWith(view, mixable, x, y, grounds.at(box.left() + x).rgb, kMixLeast);
                    thinMix(view, x, y, with)) {
                    ramp[i] = 1;
                    thin[i] = 1;
                    std::memcpy(&ends[4 * i], with.colour, 3);
                    ends[4 * i + 3] = 255;
                    continue;
                }
            }
            greenParts.pixels[i] = !smeared[i] ? 255 : 0;
        }
    }
    dropSmallRegions(greenParts.pixels, width, height,
                     std::max<qint64>(1, qint64(frameSize.width()) * frameSize.height() / kGreenPartShare));
    ramps = {};  // no later step reads them
}

// Step 8, on green: a green part runs on into the smear zone in its own colour (a cape's tip, a hat's brim, a
// blurred sleeve's edge): what joins it there within kPartColour of the colour it has where it leaves its
// core, flat there, is the part too.
void Matte::growGreenParts() {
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
    greenNear = zoneOf(width, height, kSpillReach, flagsOf(greenParts.pixels));
    smeared = {};  // no later step reads it
}

// Step 9, on green: next to a green part, a green-looking pixel may still be a thin mix of the backdrop and
// some other part (a cuff swung past the sleeve): it is whichever of the two mixes it lies nearer. A thin mix
// runs on as a trail (a pale cuff swung past a sleeve), further than the colour it is made of can be seen
// from: a green-looking pixel next to one is a mix of the same colour where that explains it, and better than
// the green part near it does.
void Matte::findThinMixes() {
    for (int y = 0; y < height; ++y) {
        const uchar* row = source.constScanLine(y);
        const Field::Row grounds = field.row(box.top() + y);
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (isBackdrop[i] || greenParts.pixels[i] || !greenNear[i] || !seeThrough[i] ||
                greenExcessOf(row + 4 * x) < kGreenPart) {
                continue;
            }
            const Rgb ground = grounds.at(box.left() + x).rgb;
            const Mix with = mixedWith(view, mixable, x, y, ground, 0);
            if (!with.colour) {
                continue;
            }
            const uchar* part = greenPartNear(view, greenParts.pixels, x, y, kSpillReach);
            if (!part || with.miss < mixOf(row + 4 * x, part, ground).miss) {
                ramp[i] = 1;
                thin[i] = 1;
                std::memcpy(&ends[4 * i], with.colour, 3);
                ends[4 * i + 3] = 255;
            }
        }
    }
    std::vector<std::size_t> stack;
    for (std::size_t i = 0; i < n; ++i) {
        if (thin[i]) {
            stack.push_back(i);
        }
    }
    grow(stack, width, height, [&](std::size_t from, std::size_t to) {
        const int x = int(to % std::size_t(width));
        const int y = int(to / std::size_t(width));
        const uchar* px = view.at(x, y);
        if (thin[to] || isBackdrop[to] || greenParts.pixels[to] || !greenNear[to] || !seeThrough[to] ||
            greenExcessOf(px) < kGreenPart) {
            return false;
        }
        const Rgb ground = field.row(box.top() + y).at(box.left() + x).rgb;
        const Mix mix = mixOf(px, &ends[4 * from], ground);
        const float aside = mixAside(px, ground);
        const uchar* part = greenPartNear(view, greenParts.pixels, x, y, kSpillReach);
        if (!mix.colour || mix.share >= kWhole || mix.miss > aside * aside ||
            (part && mixOf(px, part, ground).miss <= mix.miss)) {
            return false;
        }
        thin[to] = 1;
        ramp[to] = 1;
        std::memcpy(&ends[4 * to], &ends[4 * from], 4);
        return true;
    });
    keepPartEdges(ramp, isBackdrop, plain, greenParts.pixels, inside, source, field, box.topLeft());
    keepEdgesBesideParts(ramp, thin, seeThrough, inside, ends, greenParts.pixels, isBackdrop, plain, view,
                         field, box.topLeft());
    lines = greenLinesOf(view, field, box.topLeft(), greenParts, greenNear, inside, isBackdrop);
    thin = {};  // no later step reads it
}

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
constexpr int kBetweenReach = kBand;
constexpr std::size_t kSpeckle = 16;

void Matte::keepSpecklesBetweenParts() {
    const auto mixLike = [&](std::size_t i) { return !isBackdrop[i] && (ramp[i] || plain[i]); };
    const auto insideMix = [&](std::size_t i) { return inside[i] && mixLike(i); };
    // Speckles: pockets of such pixels in the inside, kSpeckle or fewer.
    std::vector<quint8> reached(n, 0);
    std::vector<std::size_t> stack;
    std::vector<std::size_t> pocket;
    std::vector<std::size_t> speckles;
    for (std::size_t start = 0; start < n; ++start) {
        if (reached[start] || !insideMix(start)) {
            continue;
        }
        reached[start] = 1;
        pocket.assign(1, start);
        stack.push_back(start);
        grow(stack, width, height, [&](std::size_t, std::size_t to) {
            if (reached[to] || !insideMix(to)) {
                return false;
            }
            reached[to] = 1;
            pocket.push_back(to);
            return true;
        });
        if (pocket.size() <= kSpeckle) {
            speckles.insert(speckles.end(), pocket.begin(), pocket.end());
        }
    }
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
}

// What lies behind an outline pixel's edge: the backdrop next to it, or the cast shadow where one lies within
// kReach. A shade no darker than the backdrop by kShadowDarker of its brightness may also be the halo
// compression leaves along a part close to the backdrop's colour (the part smeared into the backdrop beside
// it): where the pixel differs from that shade beyond kGroundChannel, it is the part's, and the backdrop
// itself lies behind its edge.
constexpr float kShadowDarker = 0.05F;

Rgb Matte::behindEdge(int x, int y, const uchar* px) const {
    const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
    const Rgb lit = field.at(box.left() + x, box.top() + y).rgb;
    if (!shadowNear[i]) {
        return lit;
    }
    const std::optional<Rgb> shade = shadeNear(view, kind, isBackdrop, x, y);
    if (!shade) {
        return lit;
    }
    const float darker =
        1 - ((*shade)[0] + (*shade)[1] + (*shade)[2]) / std::max(1.0F, lit[0] + lit[1] + lit[2]);
    return darker > kShadowDarker || channelApart(rgbOf(px), *shade) <= kGroundChannel ? *shade : lit;
}

// Step 11: the cut-out, the frame's size, transparent outside the box. The backdrop goes; a ramp or a thin
// mix is parted into the colour it leads to and the backdrop; the inside stays as it is, with the backdrop's
// spilt green taken out near the backdrop and where it shows through; an outline pixel is parted into the
// part of the figure next to it and the backdrop.
std::optional<QImage> Matte::write() const {
    QImage out(frameSize, QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull()) {
        return std::nullopt;
    }
    out.fill(Qt::transparent);
    for (int y = 0; y < height; ++y) {
        const uchar* in = source.constScanLine(y);
        uchar* row = out.scanLine(box.top() + y) + 4 * box.left();
        const std::size_t base = std::size_t(y) * std::size_t(width);
        const Field::Row grounds = field.row(box.top() + y);
        for (int x = 0; x < width; ++x) {
            const std::size_t i = base + std::size_t(x);
            if (isBackdrop[i]) {
                continue;
            }
            const uchar* px = in + 4 * x;
            uchar* to = row + 4 * x;
            if (!ramp.empty() && ramp[i]) {
                // A blurred edge or a thin mix: the pixel is parted into the colour it leads to and the
                // backdrop, or the cast shadow where one lies behind the edge.
                const Rgb ground = (shadowNear[i] ? shadeNear(view, kind, isBackdrop, x, y) : std::nullopt)
                                       .value_or(grounds.at(box.left() + x).rgb);
                const uchar* end = &ends[4 * i];
                const Rgb towards{float(end[0]) - ground[0], float(end[1]) - ground[1],
                                  float(end[2]) - ground[2]};
                const float span =
                    towards[0] * towards[0] + towards[1] * towards[1] + towards[2] * towards[2];
                const float alpha = span > 0 ? std::clamp(((float(px[0]) - ground[0]) * towards[0] +
                                                           (float(px[1]) - ground[1]) * towards[1] +
                                                           (float(px[2]) - ground[2]) * towards[2]) /
                                                              span,
                                                          0.0F, 1.0F)
                                             : 1;
                // A ramp away from every green part leads to a colour that is still a mix (a part never seen
                // whole in the frame): its green is the backdrop's.
                writeParted(to, px, ground, alpha, true, greenNear[i] ? std::max(0, greenExcessOf(end)) : 0);
                continue;
            }
            // A pixel of the backdrop's own colour between parts too close for the averaged look (a gap
            // between a cuff and the body) is parted like the outline, but for an edge between two parts.
            if (inside[i] && !(backdrop == PetBackdrop::green && plain[i] && plain[i] != kPlainEdge)) {
                std::memcpy(to, px, 4);
                // A blurred part swept over the backdrop is mixed with it however far in it lies: where the
                // backdrop shows through, its green is the backdrop's too.
                if (!spillZone.empty() && (spillZone[i] || seeThrough[i]) && !greenNear[i] &&
                    !ownGreen(view, isBackdrop, plain, field, box.topLeft(), x, y,
                              grounds.at(box.left() + x).rgb)) {
                    to[1] = std::min(to[1], std::max(to[0], to[2]));
                }
                continue;
            }
            Rgb ground = behindEdge(x, y, px);
            Part part = partOf(view, inside, ends, greenParts.pixels, x, y, ground);
            // A shade that no part nearby stands out from is the halo a part close to its colour leaves, no
            // cast shadow: the backdrop itself lies behind the edge.
            if (part.colour == nullptr && shadowNear[i]) {
                const Rgb lit = grounds.at(box.left() + x).rgb;
                if (const Part onLit = partOf(view, inside, ends, greenParts.pixels, x, y, lit);
                    onLit.colour != nullptr) {
                    part = onLit;
                    ground = lit;
                }
            }
            // Without a part to part it from, as much of the figure as the pixel's colour needs to be reached
            // from the backdrop's.
            float alpha = part.share;
            if (part.colour == nullptr) {
                for (std::size_t c = 0; c < 3; ++c) {
                    const float p = px[c];
                    const float g = ground[c];
                    // A step within the grain says nothing, least of all in a channel the backdrop barely
                    // has.
                    if (std::abs(p - g) <= kGroundChannel) {
                        continue;
                    }
                    if (p < g) {
                        alpha = std::max(alpha, (g - p) / g);
                    } else if (p > g && g < 255) {
                        alpha = std::max(alpha, (p - g) / (255 - g));
                    }
                }
            }
            alpha = std::clamp(alpha, 0.0F, 1.0F);
            // No more green than the part's own, unless the pixel is rather a thin mix of the backdrop and a
            // part that is not green. The part's colour counts as near the backdrop as partOf took it: a
            // green part's may lie nearer than another colour.
            int ownGreen = part.colour && (greenNear.empty() || greenNear[i])
                               ? std::max(0, greenExcessOf(part.colour))
                               : 0;
            if (ownGreen > 0 && backdrop == PetBackdrop::green) {
                if (const Mix with = mixedWith(view, mixable, x, y, ground, 0);
                    with.colour && with.miss < mixOf(px, part.colour, ground, kGreenPartLeast).miss) {
                    alpha = with.share;
                    ownGreen = 0;
                }
            }
            if (alpha >= kWhole) {
                std::memcpy(to, px, 4);
                if (backdrop == PetBackdrop::green && ownGreen < kGreenPart) {
                    to[1] = uchar(std::min(int(to[1]), std::max(int(to[0]), int(to[2])) + ownGreen));
                }
                continue;
            }
            writeParted(to, px, ground, alpha, backdrop == PetBackdrop::green, ownGreen);
        }
    }
    // A speckle kept whole takes its two parts' colours as written, their spilt green taken out alike.
    for (const Between& b : between) {
        const auto pixel = [&](std::size_t i) {
            return out.scanLine(box.top() + int(i / std::size_t(width))) +
                   4 * (box.left() + int(i % std::size_t(width)));
        };
        const uchar* one = pixel(b.one);
        const uchar* other = pixel(b.other);
        uchar* to = pixel(b.at);
        for (std::size_t c = 0; c < 4; ++c) {
            to[c] = uchar((int(one[c]) + int(other[c]) + 1) / 2);
        }
    }
    drawGreenLines(out, view, field, box.topLeft(), lines);
    return out;
}

}  // namespace

std::optional<QImage> backdropMatte(const QImage& frame, const AlphaMask& held, PetBackdrop backdrop) {
    // Only read: a frame that already is premultiplied RGBA is not copied.
    const std::optional<QImage> whole = frame.format() == QImage::Format_RGBA8888_Premultiplied
                                            ? std::optional<QImage>(frame)
                                            : workingBitmap(frame);
    if (!whole || !held.sameSize(*whole) || solidBounds(held, 0).isEmpty()) {
        return std::nullopt;
    }
    Learnt learnt = learnBackdrop(*whole, held);
    Matte matte(*whole, learnt, backdrop);
    matte.findBackdrop(learnt.sample);
    learnt.sample = {};
    matte.findOutline();
    if (backdrop == PetBackdrop::green) {
        matte.keepPlainOffPartEdges();
        matte.findGreenZones();
        matte.findRampsAndSeeThrough();
        matte.findGreenParts();
        matte.growGreenParts();
        matte.findThinMixes();
        matte.keepSpecklesBetweenParts();
    }
    return matte.write();
}

}  // namespace orvik::PetImageMaker
