#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace orvik::PerceptualColour {

// CIELAB (D65) of 8-bit sRGB colours, and the distance between two of them (ΔE 1976): about 1 is the least
// difference an eye sees side by side, a few is what grain and compression add to a flat backdrop. Tables
// make it cheap enough to ask for every pixel of a video frame.
struct Lab {
    float l = 0;
    float a = 0;
    float b = 0;
};

inline float distance(const Lab& p, const Lab& q) {
    const float dl = p.l - q.l;
    const float da = p.a - q.a;
    const float db = p.b - q.b;
    return std::sqrt(dl * dl + da * da + db * db);
}

namespace detail {

struct Tables {
    static constexpr int kSteps = 4096;
    std::array<float, 256> linear{};
    std::array<float, kSteps + 2> cubeRoot{};  // Lab's f(t) for t = i / kSteps, one past the end for lerp

    Tables() {
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            linear[std::size_t(i)] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        for (int i = 0; i <= kSteps + 1; ++i) {
            const double t = double(i) / kSteps;
            cubeRoot[std::size_t(i)] =
                float(t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116);
        }
    }

    float f(float t) const {
        const float at = std::clamp(t, 0.0F, 1.0F) * kSteps;
        const int i = int(at);
        const float frac = at - float(i);
        return cubeRoot[std::size_t(i)] + frac * (cubeRoot[std::size_t(i) + 1] - cubeRoot[std::size_t(i)]);
    }
};

inline const Tables& tables() {
    static const Tables made;
    return made;
}

}  // namespace detail

// The linear light of a colour channel, 0 to 255 (a float allows averaged colours).
inline float linear(float c) {
    const detail::Tables& t = detail::tables();
    const float at = std::clamp(c, 0.0F, 255.0F);
    const int i = std::min(int(at), 254);
    const float frac = at - float(i);
    return t.linear[std::size_t(i)] + frac * (t.linear[std::size_t(i) + 1] - t.linear[std::size_t(i)]);
}

// The colour whose channels have these linear lights, for a caller that keeps them in a table of its own.
inline Lab labOfLinear(float lr, float lg, float lb) {
    const detail::Tables& t = detail::tables();
    const float fx = t.f((0.4124564F * lr + 0.3575761F * lg + 0.1804375F * lb) / 0.95047F);
    const float fy = t.f(0.2126729F * lr + 0.7151522F * lg + 0.0721750F * lb);
    const float fz = t.f((0.0193339F * lr + 0.1191920F * lg + 0.9503041F * lb) / 1.08883F);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// Colour channels in the order R, G, B, each 0 to 255 (floats allow averaged colours).
inline Lab lab(float r, float g, float b) {
    return labOfLinear(linear(r), linear(g), linear(b));
}

}  // namespace orvik::PerceptualColour
