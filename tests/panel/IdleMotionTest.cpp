/*
 * Checks the idle animation's transform at chosen moments and the speed each mood selects. One
 * sine wave drives both a vertical shift and a vertical stretch, so points mapped through the
 * transform show the two together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "panel/IdleMotion.h"

using namespace orvik;

TEST(IdleMotion, MovesThenStretchesAboutTheBottomEdge) {
    const IdleMotion motion{2.0, 4};
    const QRectF frame(10, 20, 120, 100);  // bottom edge at y = 120
    // sin(2 t) = 1: 4 points down, then 102.5 % about the bottom edge.
    const double up = std::numbers::pi / 4;
    const QTransform down = motion.transform(up, frame);
    // The shift comes first and is stretched too: the bottom edge goes from 120 to 124 and then to
    // 124.1, the top edge from 20 to 24 and then to 21.6.
    EXPECT_NEAR(down.map(QPointF(30, 120)).y(), 120 + 4 * 1.025, 1e-9);
    EXPECT_NEAR(down.map(QPointF(30, 20)).y(), 120 - 100 * 1.025 + 4 * 1.025, 1e-9);
    EXPECT_DOUBLE_EQ(down.map(QPointF(30, 50)).x(), 30);
    // sin = -1: 4 points up, squashed to 97.5 %.
    const QTransform upward = motion.transform(3 * up, frame);
    EXPECT_NEAR(upward.map(QPointF(0, 120)).y(), 120 - 4 * 0.975, 1e-9);
    EXPECT_NEAR(upward.map(QPointF(0, 20)).y() - upward.map(QPointF(0, 120)).y(), -100 * 0.975, 1e-9);
    // At rest nothing moves.
    EXPECT_TRUE(motion.transform(0, frame).isIdentity());
}

TEST(IdleMotion, SpeedFollowsTheMood) {
    // Matching is exact: "Hype" and the empty mood fall back to 1.2.
    const std::pair<const char*, double> cases[] = {{"hype", 2.3}, {"sleepy", 0.7}, {"dreamy", 0.7},
                                                    {"calm", 1.2}, {"Hype", 1.2},   {"", 1.2}};
    for (const auto& [mood, speed] : cases) {
        const IdleMotion motion = IdleMotion::forMood(mood);
        EXPECT_DOUBLE_EQ(motion.speed, speed) << mood;
        EXPECT_DOUBLE_EQ(motion.amp, 4) << mood;
    }
}
