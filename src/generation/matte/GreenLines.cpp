#include "generation/matte/GreenLines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "generation/matte/Limits.h"

namespace orvik::PetImageMaker::matte {

namespace {

// The look, averaged over nine pixels, takes a line a pixel wide for backdrop, and no pixel of one holds the
// part's colour whole: compression spreads a line over the pixels beside it, its hue further than its
// brightness. So a line is followed pixel by pixel, each pixel's offset from the backdrop next to it read as
// a share of the offset of the line's colour. A line's pixel holds at least kLineLeast of its colour, beyond
// what the grain puts in that direction by a part's edge.
constexpr float kLineLeast = 0.15F;
// A line's pixel's offset points towards the line's colour within 60° (a cosine of 0.5): compression spreads
// the hue to the pixels beside a line.
constexpr float kLineAlign = 0.5F;
// A ridge: the pixels kLineSpan and kLineSpan + 1 away on both sides of it (along a row, a column or a
// diagonal) hold at most kLineSide of its share. Two or three pixels off clear the pixel next to the ridge,
// which compression shares the line with.
constexpr float kLineSide = 0.6F;
constexpr int kLineSpan = 2;
// A line starts within kLineFoot of its part: the part's own edge, a mix too, lies between.
constexpr int kLineFoot = 6;
// A line runs on over gaps of a pixel (steps of kLineGap): compression turns one from the part's hue here and
// there.
constexpr int kLineGap = 2;
// A line counts only when it reaches kLineLength pixels from the part and one in kLineRidges of its pixels or
// more is a ridge: grain by a part's edge, or the ringing along another part's edge, makes no line.
constexpr int kLineLength = 12;
constexpr std::size_t kLineRidges = 2;
// The grain a single pixel shows: this share of the backdrop's pixels lie within it, in each channel. Grain
// moves the channels together: along the line's colour it reaches at most the sum of each channel's part, and
// a line's pixel lies kLineGrain times that far out.
constexpr float kLineGrainShare = 0.99F;
constexpr float kLineGrain = 1.5F;
// Every pixel of a line keeps at least this much of the part (alpha 51, about twice the alpha 24 at which
// the cleanup after the matte joins pixels left, right, up and down), so that a line stays one piece by
// those steps: the cleanup would take a line broken into dots for specks.
constexpr float kLineFloor = 0.2F;
// A line's brightness says how much of it a pixel holds where the part and the backdrop differ in brightness
// by kLineLuma or more.
constexpr float kLineLuma = 16;
// A ridge's sides lie within kLineSideGrain times the grain of the backdrop.
constexpr float kLineSideGrain = 3;

// What onLine says of a pixel, and what is known of each pixel while lines are followed (labels, not tuning
// values).
enum LineMark { kOffLine, kBesideRidge, kRidge };
enum PixelState : quint8 { kUnseen, kOnLine, kTooShort };

float brightnessOf(const Rgb& colour) {
    return 0.299F * colour[0] + 0.587F * colour[1] + 0.114F * colour[2];
}

// A colour's offset from the backdrop against the offset of the colour `towards`: their dot product and the
// squares of their lengths.
struct Alignment {
    float dot = 0;
    float span = 0;       // the square of the length of `towards`'s offset
    float offLength = 0;  // the square of the length of the colour's own

    // Whether the offset points towards `towards` within kLineAlign (a cosine).
    bool aligned() const { return dot * dot >= kLineAlign * kLineAlign * span * offLength; }
};

Alignment alignmentOf(const Rgb& colour, const Rgb& towards, const Rgb& ground) {
    Alignment a;
    for (std::size_t c = 0; c < 3; ++c) {
        const float along = towards[c] - ground[c];
        const float off = colour[c] - ground[c];
        a.dot += off * along;
        a.span += along * along;
        a.offLength += off * off;
    }
    return a;
}

// Steps to the next pixel of a line, the nearest first.
std::vector<QPoint> stepsOut() {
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
    return steps;
}

// Follows the green lines out from the green parts of the box.
struct LineFinder {
    const View& view;
    const Field& field;
    QPoint origin;
    const std::vector<quint8>& parts;
    const std::vector<quint8>& inside;
    const std::vector<quint8>& isBackdrop;
    int width = view.width;
    int height = view.height;
    Rgb grain = pixelGrain();
    std::vector<QPoint> steps = stepsOut();
    std::unordered_set<std::size_t> asked{};
    std::unordered_map<std::size_t, bool> ridgeMemo{};
    std::vector<quint8> state = std::vector<quint8>(std::size_t(width) * std::size_t(height), kUnseen);
    std::vector<std::size_t> region{};
    std::vector<std::pair<QPoint, QPoint>> bridges{};  // from, step
    bool ownStart = false;  // the line in `region` started by its own colour, not its part's
    GreenLines lines{};

    std::size_t index(int x, int y) const { return std::size_t(y) * std::size_t(width) + std::size_t(x); }
    QPoint pointOf(std::size_t i) const { return {int(i % std::size_t(width)), int(i / std::size_t(width))}; }
    bool within(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    Rgb groundAt(int x, int y) const { return field.at(origin.x() + x, origin.y() + y).rgb; }

    // Per channel, how far the backdrop's pixels themselves (not averaged) stray from the backdrop next to
    // them: the kLineGrainShare quantile, read on every third row and column.
    Rgb pixelGrain() const {
        std::array<std::array<qint64, 256>, 3> histogram{};
        qint64 total = 0;
        for (int y = 0; y < view.height; y += 3) {
            const Field::Row grounds = field.row(origin.y() + y);
            for (int x = 0; x < view.width; x += 3) {
                if (!isBackdrop[index(x, y)]) {
                    continue;
                }
                const uchar* px = view.at(x, y);
                const Rgb ground = grounds.at(origin.x() + x).rgb;
                for (std::size_t c = 0; c < 3; ++c) {
                    ++histogram[c]
                               [std::size_t(std::min(255L, std::lround(std::abs(float(px[c]) - ground[c]))))];
                }
                ++total;
            }
        }
        Rgb quantile{};
        for (std::size_t c = 0; c < 3; ++c) {
            qint64 seen = 0;
            std::size_t level = 0;
            while (level < 255 && (seen += histogram[c][level]) < qint64(kLineGrainShare * float(total))) {
                ++level;
            }
            quantile[c] = float(level);
        }
        return quantile;
    }

    // Whether a pixel strays from the backdrop next to it by no more than `times` the grain in every channel.
    bool withinGrain(int x, int y, float times) const {
        const uchar* px = view.at(x, y);
        const Rgb ground = groundAt(x, y);
        for (std::size_t c = 0; c < 3; ++c) {
            if (std::abs(float(px[c]) - ground[c]) > times * std::max(grain[c], 1.0F)) {
                return false;
            }
        }
        return true;
    }

    // The share of `colour` in a pixel; with `strict`, 0 unless the offset points that way beyond the grain
    // and the share is at least kLineLeast.
    float shareAt(int x, int y, const Rgb& colour, bool strict) const {
        if (!within(x, y)) {
            return 0.0F;
        }
        const Rgb ground = groundAt(x, y);
        const Alignment a = alignmentOf(rgbOf(view.at(x, y)), colour, ground);
        if (a.span < kPartLeast * kPartLeast || a.dot <= 0) {
            return 0.0F;
        }
        float spread = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            spread += grain[c] * std::abs(colour[c] - ground[c]);
        }
        const float share = a.dot / a.span;
        if (strict && (!a.aligned() || a.dot < kLineGrain * spread || share < kLineLeast)) {
            return 0.0F;
        }
        return share;
    }

    // Backdrop beside a ridge: little of the line's colour, and nothing else (the edge of another part rings
    // as thin as a line, with that part beside it).
    bool backdropBeside(int x, int y, float own, const Rgb& colour) const {
        if (!within(x, y) || shareAt(x, y, colour, true) > kLineSide * own) {
            return false;
        }
        return isBackdrop[index(x, y)] || withinGrain(x, y, kLineSideGrain);
    }

    // Whether a pixel holds `colour` (shareAt, strict) and stands out as a ridge of it.
    bool onRidge(int x, int y, const Rgb& colour) const {
        const float own = shareAt(x, y, colour, true);
        if (own <= 0) {
            return false;
        }
        for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}, std::pair{1, -1}}) {
            for (int d = kLineSpan; d <= kLineSpan + 1; ++d) {
                if (backdropBeside(x - d * dx, y - d * dy, own, colour) &&
                    backdropBeside(x + d * dx, y + d * dy, own, colour)) {
                    return true;
                }
            }
        }
        return false;
    }

    bool open(int x, int y) const {
        const std::size_t i = index(x, y);
        return !parts[i] && !inside[i];
    }

    // While a line is followed, its colour stays: what a pixel was found to be is asked once a line (a line
    // asks about a few hundred pixels at most, so these stay small).
    bool ridgeOnce(int x, int y, const Rgb& colour) {
        const auto [at, fresh] = ridgeMemo.try_emplace(index(x, y), false);
        if (fresh) {
            at->second = onRidge(x, y, colour);
        }
        return at->second;
    }

    // A pixel is on a line when it holds `colour` (shareAt, strict) and stands out as a ridge of it or lies
    // beside such a pixel.
    LineMark onLine(int x, int y, const Rgb& colour) {
        if (shareAt(x, y, colour, true) <= 0) {
            return kOffLine;
        }
        if (ridgeOnce(x, y, colour)) {
            return kRidge;
        }
        for (const auto& [dx, dy] : kAround) {
            if (within(x + dx, y + dy) && open(x + dx, y + dy) && ridgeOnce(x + dx, y + dy, colour)) {
                return kBesideRidge;
            }
        }
        return kOffLine;
    }

    // Sets `colour` to the mean colour of the part pixels within kLineFoot of (x, y); false when there are
    // none.
    bool partColourNear(int x, int y, Rgb& colour) const {
        colour = Rgb{};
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
            return false;
        }
        for (float& c : colour) {
            c /= float(count);
        }
        return true;
    }

    // Whether a line may start at (x, y), by a green part: the pixel lies beyond the grain, and on a ridge of
    // the colour of the part pixels within kLineFoot, or of its own (`colour`, and `ownStart`).
    bool startsLine(int x, int y, const Field::Row& grounds, Rgb& colour) {
        ownStart = false;
        // A line's pixel lies beyond kLineGrain times the grain in one channel at least: most pixels by
        // a part are told from one without asking which part.
        const uchar* own = view.at(x, y);
        const Rgb ground = grounds.at(origin.x() + x).rgb;
        bool beyond = false;
        for (std::size_t c = 0; c < 3 && !beyond; ++c) {
            beyond = std::abs(float(own[c]) - ground[c]) >= kLineGrain * grain[c];
        }
        if (!beyond || !partColourNear(x, y, colour)) {
            return false;
        }
        // A line starts on a ridge of the part's colour or, where the pixel is green but no mix of it, of
        // its own (a stem by a leaf of another green).
        if (shareAt(x, y, colour, true) > 0) {
            return onRidge(x, y, colour);
        }
        return startsOwnLine(x, y, colour);
    }

    // Whether a line of its own colour (a stem by a leaf of another green) may start at (x, y), by a part of
    // `colour`, which becomes the line's: of the pixel and those around it, green and no mix of the part's
    // colour, the one furthest from the backdrop (a stem holds its colour whole along its middle), with the
    // pixel on a ridge of it.
    bool startsOwnLine(int x, int y, Rgb& colour) {
        const Rgb partColour = colour;
        float furthest = 0;
        const auto consider = [&](int u, int v) {
            if (!within(u, v) || !open(u, v) || greenExcessOf(view.at(u, v)) < kGreenPart ||
                shareAt(u, v, partColour, true) > 0) {
                return;
            }
            const float apart = fromGround(view.at(u, v), groundAt(u, v));
            if (apart > furthest) {
                furthest = apart;
                colour = rgbOf(view.at(u, v));
            }
        };
        consider(x, y);
        for (const auto& [dx, dy] : kAround) {
            consider(x + dx, y + dy);
        }
        if (furthest == 0) {
            return false;
        }
        // Such a line must run out of reach of the whole figure (follow), not only of the green part: the
        // edge where another part meets a green one is as thin.
        ownStart = true;
        return onRidge(x, y, colour);
    }

    // Whether a part pixel (for a line of its own colour, any pixel of the figure) lies within kLineLength -
    // 1 of (u, v) either way.
    bool withinReach(int u, int v) const {
        const auto anyIn = [&](const std::vector<quint8>& flags, int b) {
            const auto row = flags.begin() + std::ptrdiff_t(index(0, b));
            return std::any_of(row + std::max(0, u - kLineLength + 1), row + std::min(width, u + kLineLength),
                               [](quint8 p) { return p != 0; });
        };
        for (int b = std::max(0, v - kLineLength + 1); b <= std::min(height - 1, v + kLineLength - 1); ++b) {
            if (anyIn(parts, b) || (ownStart && anyIn(inside, b))) {
                return true;
            }
        }
        return false;
    }

    // Grows `region` from its first pixel along the line of `colour`; whether it makes a line: it reaches
    // kLineLength from the part (from the whole figure, for a line of its own colour), with enough ridges.
    bool follow(const Rgb& colour) {
        bool reaches = false;
        std::size_t ridges = 1;
        for (std::size_t next = 0; next < region.size(); ++next) {
            const QPoint from = pointOf(region[next]);
            for (const QPoint& step : steps) {
                const int u = from.x() + step.x();
                const int v = from.y() + step.y();
                if (!within(u, v) || state[index(u, v)] != kUnseen || !open(u, v) ||
                    !asked.insert(index(u, v)).second) {
                    continue;
                }
                const LineMark on = onLine(u, v, colour);
                if (on == kOffLine) {
                    continue;
                }
                ridges += on == kRidge ? 1 : 0;
                state[index(u, v)] = kOnLine;
                region.push_back(index(u, v));
                if (step.manhattanLength() > 1) {
                    bridges.emplace_back(from, step);
                }
                reaches = reaches || !withinReach(u, v);
            }
        }
        return reaches && kLineRidges * ridges >= region.size();
    }

    // The mean colour of the quarter of the pixels of `region` that lie furthest from the backdrop (a line a
    // few pixels wide holds its colour whole along its middle at most), and of the backdrop next to them.
    std::pair<Rgb, Rgb> strongest() const {
        std::vector<std::pair<float, std::size_t>> apart;
        apart.reserve(region.size());
        for (const std::size_t i : region) {
            const QPoint at = pointOf(i);
            apart.emplace_back(fromGround(view.at(at.x(), at.y()), groundAt(at.x(), at.y())), i);
        }
        const std::size_t quarter = std::max<std::size_t>(1, apart.size() / 4);
        std::partial_sort(apart.begin(), apart.begin() + std::ptrdiff_t(quarter), apart.end(),
                          [](const auto& a, const auto& b) { return a.first > b.first; });
        Rgb own{};
        Rgb ground{};
        for (std::size_t k = 0; k < quarter; ++k) {
            const QPoint at = pointOf(apart[k].second);
            const uchar* px = view.at(at.x(), at.y());
            const Rgb g = groundAt(at.x(), at.y());
            for (std::size_t c = 0; c < 3; ++c) {
                own[c] += float(px[c]) / float(quarter);
                ground[c] += g[c] / float(quarter);
            }
        }
        return {own, ground};
    }

    // The colour a line followed by the colour of the part it runs out from is parted with: the part's where
    // the line's own (strongest) is a mix of it with the backdrop, as a strand thinner than a pixel holds it:
    // its offset from the backdrop points towards the part's colour as the line's pixels do (kLineAlign),
    // holding less than all of it, and, where the part's brightness tells (kLineLuma), holding kLineLeast of
    // it by brightness too (compression keeps brightness at full resolution). Otherwise the line is a green
    // of its own (a stem by a leaf of another green), and its own colour.
    Rgb lineColour(const Rgb& partColour) const {
        const auto [own, ground] = strongest();
        const Alignment a = alignmentOf(own, partColour, ground);
        const float ownLuma = brightnessOf(own) - brightnessOf(ground);
        const float partLuma = brightnessOf(partColour) - brightnessOf(ground);
        const bool mix = a.dot > 0 && a.dot < a.span && a.aligned() &&
                         (std::abs(partLuma) < kLineLuma || ownLuma / partLuma >= kLineLeast);
        return mix ? partColour : own;
    }

    void markRegion(PixelState mark) {
        for (const std::size_t i : region) {
            state[i] = mark;
        }
    }

    // Follows a line of `colour` afresh from `start`.
    bool followFrom(std::size_t start, const Rgb& colour) {
        asked.clear();
        ridgeMemo.clear();
        region.assign(1, start);
        bridges.clear();
        state[start] = kOnLine;
        return follow(colour);
    }

    // Makes the line one piece by steps left, right, up and down across its bridges (steps of two or more,
    // diagonal or over a gap): along the row first or along the column first, whichever passes pixels that
    // hold more of the line's colour.
    void bridge(const Rgb& colour) {
        const auto share = [&](QPoint at) {
            return state[index(at.x(), at.y())] == kOnLine ? 1.0F : shareAt(at.x(), at.y(), colour, false);
        };
        for (const auto& [from, step] : bridges) {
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
            for (const QPoint& at : weakest[0] >= weakest[1] ? paths[0] : paths[1]) {
                if (state[index(at.x(), at.y())] == kUnseen && open(at.x(), at.y())) {
                    state[index(at.x(), at.y())] = kOnLine;
                    region.push_back(index(at.x(), at.y()));
                }
            }
        }
    }

    GreenLines find(const std::vector<quint8>& nearParts) {
        for (int y = 0; y < height; ++y) {
            const Field::Row grounds = field.row(origin.y() + y);
            for (int x = 0; x < width; ++x) {
                const std::size_t start = index(x, y);
                if (!nearParts[start] || state[start] != kUnseen || !open(x, y)) {
                    continue;
                }
                Rgb colour{};
                if (!startsLine(x, y, grounds, colour)) {
                    continue;
                }
                bool ok = followFrom(start, colour);
                if (ownStart) {
                    // A line started by its own colour took one pixel's: followed again with the colour
                    // the line holds along its middle, it runs on where that pixel was faint.
                    markRegion(kUnseen);
                    colour = strongest().first;
                    ok = followFrom(start, colour);
                }
                if (!ok) {
                    markRegion(kTooShort);
                    continue;
                }
                bridge(colour);
                colour = ownStart ? colour : lineColour(colour);
                lines.pixels.insert(lines.pixels.end(), region.begin(), region.end());
                lines.colours.insert(lines.colours.end(), region.size(), colour);
            }
        }
        return std::move(lines);
    }
};

}  // namespace

GreenLines greenLinesOf(const View& view, const Field& field, QPoint origin,
                        const std::vector<quint8>& greenParts, const std::vector<quint8>& nearParts,
                        const std::vector<quint8>& inside, const std::vector<quint8>& isBackdrop) {
    return LineFinder{view, field, origin, greenParts, inside, isBackdrop}.find(nearParts);
}

// Writes the green lines over the matte: each pixel parted into the line, at least kLineFloor of it, and the
// backdrop next to it.
void drawGreenLines(QImage& out, const View& view, const Field& field, QPoint origin,
                    const GreenLines& lines) {
    for (std::size_t k = 0; k < lines.pixels.size(); ++k) {
        const int x = int(lines.pixels[k] % std::size_t(view.width));
        const int y = int(lines.pixels[k] / std::size_t(view.width));
        const uchar* px = view.at(x, y);
        const Rgb ground = field.at(origin.x() + x, origin.y() + y).rgb;
        const Rgb& colour = lines.colours[k];
        const Alignment a = alignmentOf(rgbOf(px), colour, ground);
        // Compression keeps a line's brightness at full resolution and its hue at half: where the brightness
        // tells, the larger of the two shares is the truer.
        const float lineLuma = brightnessOf(colour) - brightnessOf(ground);
        const float lumaShare = std::abs(lineLuma) >= kLineLuma
                                    ? (brightnessOf(rgbOf(px)) - brightnessOf(ground)) / lineLuma
                                    : 0.0F;
        const float alpha =
            std::clamp(std::max(a.span > 0 ? a.dot / a.span : 1.0F, lumaShare), kLineFloor, 1.0F);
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

}  // namespace orvik::PetImageMaker::matte
