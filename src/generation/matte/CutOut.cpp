#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "generation/matte/GreenLines.h"
#include "generation/matte/Limits.h"
#include "generation/matte/Mixes.h"
#include "generation/matte/Steps.h"

namespace orvik::PetImageMaker::matte {

namespace {

// A green part's colour this close (channel distance) to the backdrop's already says what an outline pixel
// holds: a sleeve near the backdrop's colour, by the body, whose compression speckle brings some pixels
// within kPartLeast. Half of kPartLeast: the part is told from the backdrop by where it lies as well.
constexpr float kGreenPartLeast = 10;
// How much worse (channel distance) a part's colour may explain an outline pixel per pixel nearer to it:
// about the error compression leaves in a pixel of a part's colour.
constexpr float kPartDistance = 12;
// An outline pixel with less figure in it than this is the backdrop's: rounding, not a part (four levels of
// alpha).
constexpr float kFaintest = 4.0F / 255;
// A shade darker than the backdrop by more than this share of its brightness is a cast shadow; one within it
// may be the halo compression leaves beside a part close to the backdrop's colour.
constexpr float kShadowDarker = 0.05F;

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

// A part of the figure an outline pixel is parted from: its colour, and how much of it the pixel holds.
struct Part {
    const uchar* colour = nullptr;
    float share = 0;
};

// The cut-out of the box, written into a picture the frame's size.
struct CutOut {
    const Scope& scope;
    const Found& found;
    const Outline& outline;
    const GreenZones& zones;
    const SeenThrough& seen;
    const GreenSorted& sorted;
    const std::vector<Between>& between;

    // The part of the figure an outline pixel belongs to: of the figure's inside within kReach (and of a
    // green part's there, where `greenParts` holds any), the colour that the pixel lies closest to a mix of
    // with the backdrop, and how much of it the mix holds. The nearer of two equally good colours wins.
    // Nothing when no inside is within reach.
    Part partOf(int x, int y, const Rgb& ground) const {
        const int width = scope.width;
        const int height = scope.height;
        const std::vector<quint8>& inside = outline.inside;
        const std::vector<uchar>& ends = sorted.ends;
        const std::vector<quint8>& greenParts = sorted.greenParts.pixels;
        const uchar* px = scope.view.at(x, y);
        const Rgb off{float(px[0]) - ground[0], float(px[1]) - ground[1], float(px[2]) - ground[2]};
        Part best;
        float bestMiss = std::numeric_limits<float>::max();
        auto consider = [&](int u, int v) {
            const std::size_t at = std::size_t(v) * std::size_t(width) + std::size_t(u);
            if (u < 0 || v < 0 || u >= width || v >= height || !inside[at]) {
                return;
            }
            // A pixel on a blurred edge is a mix: it stands for the colour its ramp leads to.
            const uchar* colour = !ends.empty() && ends[4 * at + 3] ? &ends[4 * at] : scope.view.at(u, v);
            const Rgb towards{float(colour[0]) - ground[0], float(colour[1]) - ground[1],
                              float(colour[2]) - ground[2]};
            const float span = towards[0] * towards[0] + towards[1] * towards[1] + towards[2] * towards[2];
            // As good as the backdrop, it explains nothing; a green part's colour may lie nearer, as the part
            // is told from the backdrop by where it lies as well.
            const float least = !greenParts.empty() && greenParts[at] != 0 ? kGreenPartLeast : kPartLeast;
            if (span < least * least) {
                return;
            }
            const float share = std::clamp(
                (off[0] * towards[0] + off[1] * towards[1] + off[2] * towards[2]) / span, 0.0F, 1.0F);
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
        // Ring by ring outwards, each ring's top and bottom rows whole, its other rows at both ends. A ring
        // whose distance alone misses by as much as the best found so far holds no better part, nor do those
        // beyond.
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

    // The backdrop in shade next to an outline pixel, where a cast shadow is what lies behind its edge: the
    // mean colour of the shadow's pixels in the nearest ring that holds any, within kReach.
    std::optional<Rgb> shadeNear(int x, int y) const {
        const int width = scope.width;
        const int height = scope.height;
        for (int r = 1; r <= kReach; ++r) {
            Rgb sum{};
            int count = 0;
            for (int v = std::max(0, y - r); v <= std::min(height - 1, y + r); ++v) {
                const bool whole = v == y - r || v == y + r;
                for (int u = x - r; u <= x + r; u += whole ? 1 : 2 * r) {
                    const std::size_t i = std::size_t(v) * std::size_t(width) + std::size_t(u);
                    if (u < 0 || u >= width || !found.isBackdrop[i] || found.kind[i] != kShadeLike) {
                        continue;
                    }
                    const uchar* px = scope.view.at(u, v);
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

    // What lies behind an outline pixel's edge: the backdrop next to it, or the cast shadow where one lies
    // within kReach. A shade no darker than the backdrop by kShadowDarker of its brightness may also be the
    // halo compression leaves along a part close to the backdrop's colour (the part smeared into the backdrop
    // beside it): where the pixel differs from that shade beyond kGroundChannel, it is the part's, and the
    // backdrop itself lies behind its edge.
    Rgb behindEdge(int x, int y, const uchar* px) const {
        const std::size_t i = std::size_t(y) * std::size_t(scope.width) + std::size_t(x);
        const Rgb lit = scope.field.at(scope.box.left() + x, scope.box.top() + y).rgb;
        if (!outline.shadowNear[i]) {
            return lit;
        }
        const std::optional<Rgb> shade = shadeNear(x, y);
        if (!shade) {
            return lit;
        }
        const float darker =
            1 - ((*shade)[0] + (*shade)[1] + (*shade)[2]) / std::max(1.0F, lit[0] + lit[1] + lit[2]);
        return darker > kShadowDarker || channelApart(rgbOf(px), *shade) <= kGroundChannel ? *shade : lit;
    }

    // A blurred edge or a thin mix: the pixel is parted into the colour it leads to and the backdrop, or the
    // cast shadow where one lies behind the edge.
    void writeRamp(uchar* to, const uchar* px, std::size_t i, int x, int y, const Field::Row& grounds) const {
        const Rgb ground = (outline.shadowNear[i] ? shadeNear(x, y) : std::nullopt)
                               .value_or(grounds.at(scope.box.left() + x).rgb);
        const uchar* end = &sorted.ends[4 * i];
        const Rgb towards{float(end[0]) - ground[0], float(end[1]) - ground[1], float(end[2]) - ground[2]};
        const float span = towards[0] * towards[0] + towards[1] * towards[1] + towards[2] * towards[2];
        const float alpha = span > 0 ? std::clamp(((float(px[0]) - ground[0]) * towards[0] +
                                                   (float(px[1]) - ground[1]) * towards[1] +
                                                   (float(px[2]) - ground[2]) * towards[2]) /
                                                      span,
                                                  0.0F, 1.0F)
                                     : 1;
        // A ramp away from every green part leads to a colour that is still a mix (a part never seen
        // whole in the frame): its green is the backdrop's.
        writeParted(to, px, ground, alpha, true, sorted.greenNear[i] ? std::max(0, greenExcessOf(end)) : 0);
    }

    // The inside stays as it is, but for the backdrop's green spilt into it.
    void writeInside(uchar* to, const uchar* px, std::size_t i, int x, int y,
                     const Field::Row& grounds) const {
        std::memcpy(to, px, 4);
        if (zones.spillZone.empty()) {
            return;
        }
        // A blurred part swept over the backdrop is mixed with it however far in it lies: where the
        // backdrop shows through, its green is the backdrop's too. Beside a part of the backdrop's hue (a
        // green part, which spares what lies near it), green outside every green part is that part's smear.
        const bool spilt = ((zones.spillZone[i] || seen.seeThrough[i]) && !sorted.greenNear[i]) ||
                           (zones.hueSmear[i] && !sorted.greenParts.pixels[i]);
        if (spilt && !ownGreen(scope.view, found.isBackdrop, found.plain, scope.field, scope.box.topLeft(), x,
                               y, grounds.at(scope.box.left() + x).rgb)) {
            to[1] = std::min(to[1], std::max(to[0], to[2]));
        }
    }

    // An outline pixel is parted into the part of the figure next to it and what lies behind its edge.
    void writeOutline(uchar* to, const uchar* px, std::size_t i, int x, int y,
                      const Field::Row& grounds) const {
        Rgb ground = behindEdge(x, y, px);
        Part part = partOf(x, y, ground);
        // A shade that no part nearby stands out from is the halo a part close to its colour leaves, no
        // cast shadow: the backdrop itself lies behind the edge.
        if (part.colour == nullptr && outline.shadowNear[i]) {
            const Rgb lit = grounds.at(scope.box.left() + x).rgb;
            if (const Part onLit = partOf(x, y, lit); onLit.colour != nullptr) {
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
        // No more green than the part's own.
        const int ownGreen = part.colour && (sorted.greenNear.empty() || sorted.greenNear[i])
                                 ? std::max(0, greenExcessOf(part.colour))
                                 : 0;
        if (alpha >= kWhole) {
            std::memcpy(to, px, 4);
            if (scope.backdrop == PetBackdrop::green && ownGreen < kGreenPart) {
                to[1] = uchar(std::min(int(to[1]), std::max(int(to[0]), int(to[2])) + ownGreen));
            }
            return;
        }
        writeParted(to, px, ground, alpha, scope.backdrop == PetBackdrop::green, ownGreen);
    }

    // Step 11: the cut-out, the frame's size, transparent outside the box. The backdrop goes; a ramp or a
    // thin mix is parted into the colour it leads to and the backdrop; the inside stays as it is, with the
    // backdrop's spilt green taken out near the backdrop and where it shows through; an outline pixel is
    // parted into the part of the figure next to it and the backdrop.
    std::optional<QImage> write() const {
        QImage out(scope.frameSize, QImage::Format_RGBA8888_Premultiplied);
        if (out.isNull()) {
            return std::nullopt;
        }
        out.fill(Qt::transparent);
        for (int y = 0; y < scope.height; ++y) {
            const uchar* in = scope.source.constScanLine(y);
            uchar* row = out.scanLine(scope.box.top() + y) + 4 * scope.box.left();
            const std::size_t base = std::size_t(y) * std::size_t(scope.width);
            const Field::Row grounds = scope.field.row(scope.box.top() + y);
            for (int x = 0; x < scope.width; ++x) {
                const std::size_t i = base + std::size_t(x);
                if (found.isBackdrop[i]) {
                    continue;
                }
                const uchar* px = in + 4 * x;
                uchar* to = row + 4 * x;
                if (!sorted.ramp.empty() && sorted.ramp[i]) {
                    writeRamp(to, px, i, x, y, grounds);
                    continue;
                }
                // A pixel of the backdrop's own colour between parts too close for the averaged look (a gap
                // between a cuff and the body) is parted like the outline.
                if (outline.inside[i] && !(scope.backdrop == PetBackdrop::green && found.plain[i])) {
                    writeInside(to, px, i, x, y, grounds);
                    continue;
                }
                writeOutline(to, px, i, x, y, grounds);
            }
        }
        // A speckle kept whole takes its two parts' colours as written, their spilt green taken out alike.
        for (const Between& b : between) {
            const auto pixel = [&](std::size_t i) {
                return out.scanLine(scope.box.top() + int(i / std::size_t(scope.width))) +
                       4 * (scope.box.left() + int(i % std::size_t(scope.width)));
            };
            const uchar* one = pixel(b.one);
            const uchar* other = pixel(b.other);
            uchar* to = pixel(b.at);
            for (std::size_t c = 0; c < 4; ++c) {
                to[c] = uchar((int(one[c]) + int(other[c]) + 1) / 2);
            }
        }
        drawGreenLines(out, scope.view, scope.field, scope.box.topLeft(), sorted.lines);
        return out;
    }
};

}  // namespace

std::optional<QImage> writeCutOut(const Scope& scope, const Found& found, const Outline& outline,
                                  const GreenZones& zones, const SeenThrough& seen, const GreenSorted& sorted,
                                  const std::vector<Between>& between) {
    return CutOut{scope, found, outline, zones, seen, sorted, between}.write();
}

}  // namespace orvik::PetImageMaker::matte
