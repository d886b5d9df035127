#include "generation/matte/Look.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "generation/matte/Limits.h"

namespace orvik::PetImageMaker::matte {

namespace {

// Grain: a pixel is backdrop within kGrainFactor times the distance (ΔE, of the pixel averaged with its
// eight neighbours) that 99 % of the backdrop keeps from the backdrop around it, and never beyond kGrainMost:
// an eye tells that much apart. The factor leaves room for the 1 % the percentile leaves out; kGrainLeast is
// about the least difference an eye sees between two flat patches side by side.
constexpr float kGrainFactor = 2.5F;
constexpr float kGrainLeast = 1.5F;
// Near black, compression moves the backdrop by whole levels, each a large step in ΔE.
constexpr float kGrainLeastOnBlack = 3.5F;
constexpr float kGrainMost = 8.0F;
// How much further out the grain's 99th percentile lies than its third quartile, which is what is read.
constexpr float kSpreadOfQuartile = 1.8F;
// A pixel more than kFarChannel off the backdrop in one channel is taken to be kFarDistance (ΔE) away,
// beyond every grain limit (kGrainMost), without converting it: the conversion is spent only on pixels that
// may be backdrop. Grain does not move a channel that far, though ΔE76 may weigh such a step lightly (49
// levels of red on the default green backdrop is 4.7 ΔE): there the channel decides, not the distance.
constexpr float kFarChannel = 48;
constexpr float kFarDistance = 10;
// Distances are kept in sixteenths of ΔE: finer than any limit above, and 16 bits hold them.
constexpr float kDistanceScale = 16;
constexpr int kLeastLimit = int(kGrainLeast * kDistanceScale);
// The backdrop's hue: each channel's share of the sum within kShadeChroma of the backdrop's, from kShadeDepth
// to kShadeLight times its brightness. Beyond the grain, such a colour may be the backdrop in shade or in
// other light (a cast shadow, the halo compression leaves beside a dark edge) or a part of the backdrop's hue
// (boots, a bottle, a jacket, a ball held up): the backdrop fades into it, a part ends in an edge. A deep
// shadow keeps 15 % of the light; a lit crease reaches half as bright again. Only a backdrop with channels
// summing to kChromatic or more has a chromaticity worth comparing: below it, a few levels of grain move a
// channel's share by more than kShadeChroma.
constexpr float kShadeChroma = 0.05F;
constexpr float kShadeDepth = 0.15F;
constexpr float kShadeLight = 1.5F;
constexpr float kChromatic = 72;
// A sheen comes with the light that brightens the colour under it: a grey over a colour of the backdrop's hue
// that is barely brighter than the backdrop is a part (a near-green sleeve), not light. The colour under a
// sheen of s levels a channel is brighter than the backdrop by at least kSheenPerLight × s, its channels
// summed: a hot spot's sheen grows about as fast as the colour under it brightens, the grey of a sleeve a
// little brighter than a darkened backdrop three times as fast or more.
constexpr float kSheenPerLight = 0.5F;
// Where the look is plain only by a part beside it: the look is the pixel's own colour within kPlainPull and
// changes by no more than kPlainSlope over kPlainReach either way (channel distances), both within what
// grain does to a nine-pixel mean and well below a blurred edge's slope.
constexpr float kPlainPull = 8;
constexpr float kPlainSlope = 10;
constexpr int kPlainReach = 2;

// The mean of nine channel values from their sum, and its linear light as PerceptualColour::lab would work
// it out: tables, not a division and a conversion per channel and pixel.
struct Ninths {
    std::array<float, 9 * 255 + 1> mean;
    std::array<float, 9 * 255 + 1> linear;
};

const Ninths& ninths() {
    static const Ninths table = [] {
        Ninths made{};
        for (std::size_t sum = 0; sum < made.mean.size(); ++sum) {
            made.mean[sum] = float(int(sum)) / 9;
            made.linear[sum] = PerceptualColour::linear(made.mean[sum]);
        }
        return made;
    }();
    return table;
}

// A distance (ΔE) in sixteenths, as the look keeps it.
quint16 sixteenths(float distance) {
    return quint16(std::min(65535.0F, distance * kDistanceScale));
}

// How many levels a channel of the look lies off the backdrop's.
quint8 levelsOff(float look, float ground) {
    return quint8(std::min(255L, nearest(std::abs(look - ground))));
}

// Whether a look `offsets` levels off the backdrop lies within the grain in every channel.
bool withinChannels(const Grain& grain, const quint8* offsets) {
    return offsets[0] <= grain.channels[0] && offsets[1] <= grain.channels[1] &&
           offsets[2] <= grain.channels[2];
}

// Whether a colour has the hue of the backdrop next to it, in more or less light. Only a candidate for the
// backdrop: a part of the backdrop's hue looks the same.
bool inBackdropHue(const Rgb& colour, const Rgb& ground) {
    // `sheen` is grey the colour holds beyond the backdrop's, which it must be brighter than by `lift` (of
    // the sum of the channels above the grey).
    const auto sameHue = [](const Rgb& own, float ownGrey, const Rgb& base, float baseGrey, float least,
                            float lift) {
        const float baseSum = base[0] + base[1] + base[2] - 3 * baseGrey;
        const float ownSum = own[0] + own[1] + own[2] - 3 * ownGrey;
        if (baseSum < kChromatic || ownSum < least * baseSum + lift || ownSum > kShadeLight * baseSum) {
            return false;
        }
        for (std::size_t c = 0; c < 3; ++c) {
            if (std::abs((own[c] - ownGrey) / ownSum - (base[c] - baseGrey) / baseSum) > kShadeChroma) {
                return false;
            }
        }
        return true;
    };
    // Brighter light than the backdrop's lays a sheen of its own colour, grey, over it (a hot spot): there
    // the hue is what is left above each colour's least channel, brighter than the backdrop's by at least
    // kSheenPerLight of the sheen. Less light lays none.
    if (sameHue(colour, 0, ground, 0, kShadeDepth, 0)) {
        return true;
    }
    const float ownGrey = std::min({colour[0], colour[1], colour[2]});
    const float groundGrey = std::min({ground[0], ground[1], ground[2]});
    return sameHue(colour, ownGrey, ground, groundGrey, 1, kSheenPerLight * (ownGrey - groundGrey));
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

// Horizontal three-pixel sums of row `y` of `bitmap` (clamped to its rows and columns).
void rowSums(const QImage& bitmap, int y, std::vector<std::array<int, 3>>& out) {
    const int width = bitmap.width();
    const int height = bitmap.height();
    out.resize(std::size_t(width));
    const uchar* row = bitmap.constScanLine(std::clamp(y, 0, height - 1));
    for (int x = 0; x < width; ++x) {
        const uchar* l = row + 4 * std::max(x - 1, 0);
        const uchar* m = row + 4 * x;
        const uchar* r = row + 4 * std::min(x + 1, width - 1);
        out[std::size_t(x)] = {l[0] + m[0] + r[0], l[1] + m[1] + r[1], l[2] + m[2] + r[2]};
    }
}

// The look of row `y`, from the three-pixel sums of the row `above`, this one (`here`) and the one `below`.
void lookAtRow(const QImage& bitmap, int y, QPoint origin, const Field& field,
               const std::vector<quint8>& sample, const std::array<int, 3>* above,
               const std::array<int, 3>* here, const std::array<int, 3>* below, Look& look) {
    const int width = bitmap.width();
    const Ninths& ninth = ninths();
    // The loop below reads and writes through plain pointers: a byte stored through a vector's would make
    // the compiler read every vector's pointer again.
    qint64* const grain = look.grain.data();
    const std::size_t grainLast = look.grain.size() - 1;
    const std::array<qint64*, 3> channelGrain{look.channelGrain[0].data(), look.channelGrain[1].data(),
                                              look.channelGrain[2].data()};
    const std::size_t base = std::size_t(y) * std::size_t(width);
    const quint8* sampled = sample.data() + base;
    quint8* plainAt = look.plain.data() + base;
    quint8* offsets = look.offsets.data() + 3 * base;
    quint16* distance = look.distance.data() + base;
    quint8* shade = look.shade.data() + base;
    quint16* lookSums = look.sums.data() + base;
    quint16* groundSums = look.groundSums.data() + base;
    const Field::Row grounds = field.row(origin.y() + y);
    const uchar* row = bitmap.constScanLine(y);
    for (int x = 0; x < width; ++x) {
        const auto at = std::size_t(x);
        Rgb mean;
        Rgb linear;
        for (std::size_t c = 0; c < 3; ++c) {
            const auto sum = std::size_t(above[at][c] + here[at][c] + below[at][c]);
            mean[c] = ninth.mean[sum];
            linear[c] = ninth.linear[sum];
        }
        const Field::Colour ground = grounds.at(origin.x() + x);
        const uchar* own = row + 4 * x;
        plainAt[at] = channelApart(rgbOf(own), ground.rgb) <= kGroundChannel;
        // A channel this far off is taken to be beyond every grain limit: no need to ask how far.
        float channels = 0;
        const bool inSample = sampled[at] != 0;
        for (std::size_t c = 0; c < 3; ++c) {
            channels = std::max(channels, std::abs(mean[c] - ground.rgb[c]));
            const quint8 level = levelsOff(mean[c], ground.rgb[c]);
            offsets[3 * at + c] = level;
            if (inSample) {
                ++channelGrain[c][level];
            }
        }
        const float d = channels > kFarChannel
                            ? kFarDistance
                            : PerceptualColour::distance(
                                  PerceptualColour::labOfLinear(linear[0], linear[1], linear[2]), ground.lab);
        const quint16 scaled = sixteenths(d);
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

// The slope of the look over two pixels, along the row and the column, against the backdrop's brightness.
void markSteep(Look& look, int width, int height) {
    const std::vector<quint16>& sums9 = look.sums;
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
}

}  // namespace

Look lookOf(const QImage& bitmap, QPoint origin, const Field& field, const std::vector<quint8>& sample) {
    const int width = bitmap.width();
    const int height = bitmap.height();
    const std::size_t n = std::size_t(width) * std::size_t(height);
    Look look{std::vector<quint16>(n),   std::vector<quint8>(n, 0),     std::vector<quint8>(n, 0),
              std::vector<quint16>(n),   std::vector<quint16>(n),       std::vector<qint64>(1024, 0),
              std::vector<quint8>(n, 0), std::vector<quint8>(3 * n, 0), {}};
    for (auto& histogram : look.channelGrain) {
        histogram.assign(256, 0);
    }
    // Rows of horizontal three-pixel sums, the row above, this one and the one below.
    std::vector<std::array<int, 3>> sums[3];
    rowSums(bitmap, -1, sums[0]);
    rowSums(bitmap, 0, sums[1]);
    for (int y = 0; y < height; ++y) {
        rowSums(bitmap, y + 1, sums[(y + 2) % 3]);
        lookAtRow(bitmap, y, origin, field, sample, sums[y % 3].data(), sums[(y + 1) % 3].data(),
                  sums[(y + 2) % 3].data(), look);
    }
    markSteep(look, width, height);
    return look;
}

Grain grainOf(const Look& look, bool onBlack) {
    return {grainLimit(look.grain, onBlack ? kGrainLeastOnBlack : kGrainLeast),
            channelLimits(look.channelGrain)};
}

std::vector<quint8> kindsOf(const Look& look, const Grain& grain) {
    std::vector<quint8> kind(look.distance.size());
    for (std::size_t i = 0; i < kind.size(); ++i) {
        const bool near = look.distance[i] <= grain.distance && withinChannels(grain, &look.offsets[3 * i]);
        kind[i] = near ? quint8(kBackdropLike) : look.shade[i] ? quint8(kShadeLike) : quint8(kFigure);
    }
    return kind;
}

bool withinGrain(const View& view, int x, int y, QPoint origin, const Field& field, const Grain& grain) {
    const Rgb mean = meanAround(view, x, y);
    const Field::Colour ground = field.at(origin.x() + x, origin.y() + y);
    const quint8 offsets[3] = {levelsOff(mean[0], ground.rgb[0]), levelsOff(mean[1], ground.rgb[1]),
                               levelsOff(mean[2], ground.rgb[2])};
    if (!withinChannels(grain, offsets)) {
        return false;
    }
    const float d = PerceptualColour::distance(PerceptualColour::lab(mean[0], mean[1], mean[2]), ground.lab);
    return sixteenths(d) <= grain.distance;
}

// A pixel beyond the grain by its look may still be the backdrop itself: where the look was pulled off it by
// a part beside it (a slit between a cuff and the body), or where it lies on the way from the backdrop to a
// part (a blurred edge). Where the look is the pixel's own colour and stays it kPlainReach either way, the
// pixel and its neighbourhood lie off the backdrop alike: a part close to its colour (a sleeve), no backdrop,
// however near it lies.
void keepPlainOnlyOffParts(const View& view, const std::vector<quint8>& kind, std::vector<quint8>& plain) {
    const int width = view.width;
    const int height = view.height;
    const auto mean = [&view](int x, int y) { return meanAround(view, x, y); };
    for (int y = kPlainReach; y + kPlainReach < height; ++y) {
        for (int x = kPlainReach; x + kPlainReach < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (!plain[i] || kind[i] == kBackdropLike) {
                continue;
            }
            if (channelApart(rgbOf(view.at(x, y)), mean(x, y)) > kPlainPull ||
                channelApart(mean(x - kPlainReach, y), mean(x + kPlainReach, y)) > kPlainSlope ||
                channelApart(mean(x, y - kPlainReach), mean(x, y + kPlainReach)) > kPlainSlope) {
                continue;
            }
            plain[i] = 0;
        }
    }
}

}  // namespace orvik::PetImageMaker::matte
