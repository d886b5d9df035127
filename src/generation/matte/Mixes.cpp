#include "generation/matte/Mixes.h"

#include <cmath>

#include "generation/matte/Blends.h"

namespace orvik::PetImageMaker::matte {

namespace {

// A pale green part beside a pale colour (a mint sleeve by a white cuff) lies near the line between the
// backdrop and that colour too, but is flat (within kFlatLevels of itself kSettledReach away on every side:
// about what compression's speckle does to a flat colour) and further from it than kFlatMiss (channel
// distance, beyond mixAside's rounding).
constexpr int kFlatLevels = 12;
constexpr float kFlatMiss = 16;
// A blur made of averaged frames steps from a colour to the backdrop by a share of it at a time: the step
// next to the colour whole still holds at least half of it, however few the frames.
constexpr float kSharpShare = 0.5F;

// Whether a pixel can be a mix of the backdrop and `colour`, which lies in direction (-dx, -dy) from it: a
// mix lies between the two, so straight on in direction (dx, dy), past pixels of the same mix, within
// kMixReach, comes the backdrop (or a pixel of its colour) or a mix that holds visibly less of the colour
// (kPartLeast, channel distance, nearer the backdrop). A pixel off the line between the two ends the look.
bool backdropBeyond(const View& bitmap, const std::vector<quint8>& isBackdrop,
                    const std::vector<quint8>& plain, const Field& field, QPoint origin, int x, int y, int dx,
                    int dy, const uchar* colour) {
    const float own = fromGround(bitmap.at(x, y), field.at(origin.x() + x, origin.y() + y).rgb);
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
        const Rgb ground = field.at(origin.x() + u, origin.y() + v).rgb;
        if (!mixes(px, colour, ground)) {
            return false;
        }
        if (fromGround(px, ground) <= own - kPartLeast) {
            return true;
        }
    }
    return false;
}

// Whether a flat patch that reads as a mix of the backdrop and `mix.colour` is a part of its own beside
// that colour: it holds less than kSharpShare of the colour, lies kBlendEndLeast or more from the backdrop
// (nearer, a slit of the backdrop between two legs is as flat), and meets the colour whole within an edge's
// width (kBand) of where the patch ends. Motion blur never jumps that far at once.
bool metSharply(const View& bitmap, const Field& field, QPoint origin, int x, int y, const Mix& mix) {
    const auto groundAt = [&](int u, int v) { return field.at(origin.x() + u, origin.y() + v).rgb; };
    const float own = fromGround(bitmap.at(x, y), groundAt(x, y));
    if (mix.share >= kSharpShare || own < kBlendEndLeast) {
        return false;
    }
    int flat = 0;
    for (int r = 1; r <= kMixReach; ++r) {
        const int u = x + r * mix.towards.x();
        const int v = y + r * mix.towards.y();
        if (u < 0 || v < 0 || u >= bitmap.width || v >= bitmap.height) {
            return false;
        }
        const uchar* px = bitmap.at(u, v);
        const Rgb ground = groundAt(u, v);
        if (mixOf(px, mix.colour, ground).share >= kWhole) {
            return r - flat <= kBand;
        }
        if (std::abs(fromGround(px, ground) - own) <= float(kFlatLevels)) {
            flat = r;
        }
    }
    return false;
}

}  // namespace

Mix mixedWith(const View& bitmap, const std::vector<quint8>& mixable, int x, int y, const Rgb& ground,
              float least) {
    const uchar* px = bitmap.at(x, y);
    const float aside = mixAside(px, ground);
    Mix best;
    best.miss = aside * aside;
    anyAround(bitmap, x, y, kMixStep, kMixReach, kMixStep, [&](int u, int v, int dx, int dy) {
        if (mixable[std::size_t(v) * std::size_t(bitmap.width) + std::size_t(u)]) {
            const Mix mix = mixOf(px, bitmap.at(u, v), ground);
            if (mix.colour && mix.share >= least && mix.share < kWhole && mix.miss < best.miss) {
                best = mix;
                best.towards = QPoint(dx, dy);
            }
        }
        return false;
    });
    return best;
}

bool thinMix(const View& bitmap, const Field& field, QPoint origin, int x, int y, const Mix& with,
             bool& sharp) {
    if (with.colour == nullptr) {
        return false;
    }
    if (!settled(bitmap, x, y, kFlatLevels)) {
        return true;
    }
    if (with.miss > kFlatMiss * kFlatMiss) {
        return false;
    }
    sharp = metSharply(bitmap, field, origin, x, y, with);
    return !sharp;
}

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
    // Nearer the backdrop, only a flat patch: a slit of the backdrop between two parts is no flat patch. The
    // colour averaged over nine pixels kSettledReach away on every side stays within kFlatLevels of `own`:
    // the average, not the pixel, as compression's speckle would part a patch's pixels one by one.
    const bool flat = everySide(bitmap, x, y, [&](int u, int v) {
        return channelApart(meanAround(bitmap, u, v), own) <= float(kFlatLevels);
    });
    if (d < kBlendEndLeast && !flat) {
        return false;
    }
    const float aside = mixAside(own, ground);
    return !anyAround(bitmap, x, y, kMixStep, kMixReach, kMixStep, [&](int u, int v, int dx, int dy) {
        if (isBackdrop[std::size_t(v) * std::size_t(bitmap.width) + std::size_t(u)] ||
            !settled(bitmap, u, v)) {
            return false;
        }
        const uchar* colour = bitmap.at(u, v);
        Mix mix = mixOf(own, colour, ground);
        mix.towards = QPoint(dx, dy);
        return mix.colour && mix.miss <= aside * aside && fromGround(colour, own) >= kPartLeast &&
               (!flat || d < kBlendEndLeast ||
                (backdropBeyond(bitmap, isBackdrop, plain, field, origin, x, y, -dx, -dy, colour) &&
                 !metSharply(bitmap, field, origin, x, y, mix)));
    });
}

}  // namespace orvik::PetImageMaker::matte
