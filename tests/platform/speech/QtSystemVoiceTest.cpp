#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/speech/qt/QtSystemVoice.h"

using namespace orvik;

TEST(QtSystemVoice, ProfileRateAndPitchOnQtsScales) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    const struct {
        double in;
        double rate;
        double pitch;
    } cases[] = {
        {0.5, 0, -1},   // normal rate; half the pitch is an octave down
        {1.0, 1, 0},    // fastest; normal pitch
        {0.0, -1, -1},  // slowest; a zero multiplier is as low as it goes
        {0.75, 0.5, std::log2(0.75)},
        {2.0, 1, 1},  // kept within the scale
        {4.0, 1, 1},
        {-1.0, -1, 0},  // no pitch below zero
        {inf, 0, 0},
        {-inf, 0, 0},
        {nan, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(QtSystemVoice::qtRate(c.in), c.rate) << c.in;
        EXPECT_DOUBLE_EQ(QtSystemVoice::qtPitch(c.in), c.pitch) << c.in;
    }
}
