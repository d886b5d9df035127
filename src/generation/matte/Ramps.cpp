#include "generation/matte/Ramps.h"

#include <algorithm>
#include <cmath>

#include "generation/matte/Limits.h"

namespace orvik::PetImageMaker::matte {

namespace {

// A ramp: over 2 × kRampSpan pixels the colour moves kRampStep or more, along the line to the backdrop
// (cosine at least kRampAlign). Three pixels a side is wider than an edge the lens softens and narrower than
// a motion blur; 24 levels is beyond what grain and compression move a pixel; a cosine of 0.9 is within 26°.
constexpr int kRampSpan = 3;
constexpr float kRampStep = 24;
constexpr float kRampAlign = 0.9F;
// Of a ramp's change over the span, the pixel's two neighbours hold at most kRampNear and each half at least
// kRampHalf (a straight ramp: a third and a half).
constexpr float kRampNear = 0.6F;
constexpr float kRampHalf = 0.25F;
// How far a ramp is followed to the colour it leads to (the widest motion blur looked for), how long a flat
// stretch ends it, and how far (channel distance, plus this share of the distance along it) the colours on it
// stay from the line between the backdrop and the part.
constexpr int kRampReach = 40;
constexpr int kRampPlateau = 6;
constexpr int kRampFlat = 2;
constexpr float kRampAside = 0.25F;

// Whether the pixel `px` (`off` from the backdrop, `offLength` its square) lies on a ramp between a and b,
// `span` pixels either side of it along a row or a column (`pitch` bytes a pixel): +1 when the colour moves
// away from the backdrop from b to a, -1 towards it, 0 when it is no ramp, 2 or -2 for a straight one. A ramp
// spreads its change: the neighbours hold little of it, and each half of the span some. A sharp edge between
// two parts is no ramp.
int rampAlong(const uchar* px, const Rgb& off, float offLength, std::ptrdiff_t pitch, int span) {
    const uchar* a = px + span * pitch;
    const uchar* b = px - span * pitch;
    const Rgb step{float(a[0]) - float(b[0]), float(a[1]) - float(b[1]), float(a[2]) - float(b[2])};
    const float stepLength = step[0] * step[0] + step[1] * step[1] + step[2] * step[2];
    const float dot = step[0] * off[0] + step[1] * off[1] + step[2] * off[2];
    if (stepLength < kRampStep * kRampStep || dot * dot < kRampAlign * kRampAlign * stepLength * offLength) {
        return 0;
    }
    const uchar* nearA = px + pitch;
    const uchar* nearB = px - pitch;
    float nearDot = 0;
    float firstHalf = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        nearDot += (float(nearA[c]) - float(nearB[c])) * step[c];
        firstHalf += (float(px[c]) - float(b[c])) * step[c];
    }
    const bool inTheMiddle =
        firstHalf >= kRampHalf * stepLength && stepLength - firstHalf >= kRampHalf * stepLength;
    if (span != kRampSpan) {
        // A part's own colour a few pixels in from a sharp edge is at one end of it, and a flat stretch
        // wider than a step of the blur (a band of one part between the backdrop and another) is no ramp.
        const uchar* midA = px + kRampSpan * pitch;
        const uchar* midB = px - kRampSpan * pitch;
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
}

}  // namespace

std::optional<QPoint> rampAt(const View& bitmap, int x, int y, const Rgb& ground) {
    const uchar* px = bitmap.at(x, y);
    const Rgb off{float(px[0]) - ground[0], float(px[1]) - ground[1], float(px[2]) - ground[2]};
    const float offLength = off[0] * off[0] + off[1] * off[1] + off[2] * off[2];
    if (offLength < kPartLeast * kPartLeast) {
        return std::nullopt;
    }
    const auto row = std::ptrdiff_t(4);
    const auto column = std::ptrdiff_t(bitmap.stride);
    // Flat around the pixel, kRampSpan either way: no span sees a ramp (the wider one needs half a step
    // there).
    const auto flat = [&](std::ptrdiff_t pitch, int position, int size) {
        if (position < kRampSpan || position + kRampSpan >= size) {
            return true;
        }
        const uchar* a = px + kRampSpan * pitch;
        const uchar* b = px - kRampSpan * pitch;
        int change = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            change += (int(a[c]) - int(b[c])) * (int(a[c]) - int(b[c]));
        }
        return change < int(kRampStep * kRampStep / 4);
    };
    if (flat(row, x, bitmap.width) && flat(column, y, bitmap.height)) {
        return std::nullopt;
    }
    // A blur made of averaged frames moves in steps: on a flat stretch between two, only the wider span sees
    // the ramp, and says no more than that it is one, and only of a pixel well inside it.
    for (const int span : {kRampSpan, 2 * kRampSpan}) {
        const int most = span == kRampSpan ? 2 : 1;
        if (x >= span && x + span < bitmap.width) {
            if (const int sign = rampAlong(px, off, offLength, row, span)) {
                return QPoint(std::clamp(sign, -most, most), 0);
            }
        }
        if (y >= span && y + span < bitmap.height) {
            if (const int sign = rampAlong(px, off, offLength, column, span)) {
                return QPoint(0, std::clamp(sign, -most, most));
            }
        }
    }
    return std::nullopt;
}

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

}  // namespace orvik::PetImageMaker::matte
