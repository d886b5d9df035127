/*
 * Checks the pose that OrvikView::frameAt returns for a mood and a time in seconds. No widget is
 * built: a test picks a time whose phase is easy to work out by hand, asks for the frame and
 * compares its numbers. The small tolerances absorb the rounding that sines and divisions leave.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "panel/OrvikView.h"

using namespace orvik;

namespace {
constexpr double kPi = std::numbers::pi;
}

TEST(OrvikView, MoodSetsBobSpeedRestAndSpout) {
    struct Case {
        const char* mood;
        double speed;
        double amplitude;
        double rest;
        bool spout;
    };
    const Case cases[] = {
        {"sleepy", 0.7, 3, 9, false}, {"dreamy", 0.7, 3, 9, false}, {"hype", 2.6, 9, 0, true},
        {"happy", 1.4, 5, 0, true},   {"playful", 1.4, 5, 0, true}, {"calm", 1.4, 5, 0, false},
    };
    // speed * t comes to pi / 2, whose sine is 1, so bob must equal the amplitude: for sleepy, t =
    // 1.571 / 0.7 = 2.244 s and bob is 3.
    for (const Case& c : cases) {
        // At a quarter turn of the bob the creature is at its lowest.
        const double t = (kPi / 2) / c.speed;
        const OrvikView::Frame f = OrvikView::frameAt(c.mood, t);
        EXPECT_DOUBLE_EQ(f.speed, c.speed) << c.mood;
        EXPECT_NEAR(f.bob, c.amplitude, 1e-9) << c.mood;
        EXPECT_DOUBLE_EQ(f.restOffset, c.rest) << c.mood;
        EXPECT_NEAR(f.breathe, 1, 1e-9) << c.mood;
        EXPECT_EQ(f.spout, c.spout) << c.mood;
    }
}

TEST(OrvikView, TailSwingsBetweenMinusTwoAndEighteenDegreesAtTwiceTheBob) {
    const double speed = 1.4;
    double low = 1e9;
    double high = -1e9;
    for (int i = 0; i <= 400; ++i) {
        // One bob period, 2 pi / 1.4 = 4.488 s, in 400 steps. Adding 8 turns a raw swing of -10 to
        // 10 into -2 to 18.
        const double wag = OrvikView::frameAt("calm", i * (2 * kPi / speed) / 400).tailWag + 8;
        low = std::min(low, wag);
        high = std::max(high, wag);
    }
    EXPECT_NEAR(low, -2, 1e-3);
    EXPECT_NEAR(high, 18, 1e-3);
    // Half a bob period later the tail is back where it was.
    EXPECT_NEAR(OrvikView::frameAt("calm", 1.0).tailWag,
                OrvikView::frameAt("calm", 1.0 + kPi / speed).tailWag, 1e-9);
}

TEST(OrvikView, EyesBlinkFor016SecondsEvery42SecondsExceptWhenSleepy) {
    // Offsets 0.15 and 0.17 stand on either side of the 0.16 s limit; 4.37 is 0.17 into the second
    // period, so the eyes are open.
    const std::pair<double, bool> times[] = {
        {4.2 * 1000 + 0.01, true},
        {4.2 * 1000 + 0.15, true},
        {4.2 * 1000 + 0.17, false},
        {4.2 * 1000 + 2.0, false},
        {0.05, true},
        {4.3, true},
        {4.37, false},
    };
    for (const auto& [t, closed] : times) {
        EXPECT_EQ(OrvikView::frameAt("hype", t).blink, closed) << t;
        EXPECT_EQ(OrvikView::frameAt("calm", t).blink, closed) << t;
        EXPECT_TRUE(OrvikView::frameAt("sleepy", t).blink) << t;
    }
}

TEST(OrvikView, SpoutDropsFollowTheClockNotTheBob) {
    // 3 t + 0.8 i = pi / 2 for the first drop: it is at its tallest and highest.
    const OrvikView::Frame f = OrvikView::frameAt("hype", kPi / 6);
    EXPECT_NEAR(f.drops[0].height, 18, 1e-9);
    EXPECT_NEAR(f.drops[0].opacity, 1.0, 1e-9);
    EXPECT_NEAR(f.drops[0].lift, 7, 1e-9);
    // The third drop's phase is pi / 2 + 1.6 = 3.17, where the sine is about -0.03.
    EXPECT_LT(f.drops[2].height, f.drops[0].height);
    EXPECT_EQ(OrvikView::frameAt("calm", kPi / 6).drops[0].height, f.drops[0].height);
}
