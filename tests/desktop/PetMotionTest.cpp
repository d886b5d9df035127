/*
 * Checks the arithmetic behind the pet window's size, placement, throwing and strolling by feeding
 * fixed numbers to free functions and comparing exact results. Frames here count y upwards, so a
 * rectangle's y is its lower edge on the screen and falling means a shrinking y. The last test
 * ties that system to Qt's downward one through the primary screen; the others need no screen, as
 * they pass in their own visible frame.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "desktop/PetMotion.h"

using namespace orvik;
using namespace orvik::PetMotion;

namespace {

void expectRect(const QRectF& actual, const QRectF& expected) {
    EXPECT_EQ(actual, expected) << "got (" << actual.x() << ", " << actual.y() << ", " << actual.width()
                                << ", " << actual.height() << ")";
}

}  // namespace

// The side is 200 times the scale, rounded, and the panel adds 32 to its width and 130 to its
// height: 1.0625 gives 212.5, so 213, and 245 by 343.
TEST(PetMotion, PanelSizeFollowsScaleAndBubbleArea) {
    struct Case {
        std::optional<double> scale;
        QSizeF size;
    } cases[] = {
        {std::nullopt, {312, 410}},  // no store: side 280
        {1.4, {312, 410}},          {0.8, {192, 290}},
        {2.4, {512, 610}},          {1.0625, {245, 343}},  // a side of 212.5 rounds away from zero
    };
    for (const auto& c : cases) {
        EXPECT_EQ(panelSize(c.scale), c.size) << (c.scale ? *c.scale : -1);
    }
}

TEST(PetMotion, PlacementResizeAndSnap) {
    // The right gap is 1440 - 1112 - 312 = 16 and the lower one 95 - 25 = 70.
    expectRect(placedFrame(QRectF(0, 25, 1440, 875), panelSize(1.4)), QRectF(1112, 95, 312, 410));
    // Growing keeps the right and the bottom edge.
    expectRect(resizedFrame(QRectF(1112, 95, 312, 410), panelSize(1.6)), QRectF(1072, 95, 352, 450));
    expectRect(resizedFrame(QRectF(1072, 95, 352, 450), panelSize(1.4)), QRectF(1112, 95, 312, 410));
    // Halves round away from zero on both sides: 10.5 becomes 11 and -10.5 becomes -11.
    expectRect(snapped(QRectF(10.5, -10.5, 311.4999, 409.6)), QRectF(11, -11, 311, 410));
}

TEST(PetMotion, RecoveredOriginKeepsPartOfTheWindowInView) {
    const QRectF screen(0, 0, 1000, 800);
    struct Case {
        QRectF frame;
        QRectF visible;
        QPointF origin;
    } cases[] = {
        {QRectF(990, 500, 300, 400), screen, {952, 500}},
        {QRectF(-400, -500, 300, 400), screen, {-252, -352}},
        {QRectF(100, 100, 300, 400), screen, {100, 100}},                       // in view: unchanged
        {QRectF(-300, 1000, 300, 400), QRectF(0, 25, 1000, 800), {-252, 777}},  // visible frame above a dock
        {QRectF(500, 500, 10, 10), QRectF(0, 0, 50, 50), {500, 500}},  // too small a screen: left alone
    };
    // With 48 points kept in view, x may run from left + 48 - width to right - 48: 990 is pulled
    // back to 952, -400 up to -252. On the 50-point screen that range is empty (38 to 2), so the
    // frame stays put.
    for (const auto& c : cases) {
        EXPECT_EQ(recoveredOrigin(c.frame, c.visible, 48), c.origin) << c.frame.x() << "," << c.frame.y();
    }
}

TEST(PetMotion, ThrowStepsBounceSlideAndLand) {
    const QRectF vf(0, 0, 1000, 800);
    struct Case {
        const char* what;
        QRectF frame;
        QPointF vel;
        QPointF origin;
        QPointF after;
        bool landed;
    } cases[] = {
        {"free flight: gravity only", {100, 300, 300, 400}, {120, 0}, {102, 299}, {120, -40}, false},
        {"falling through the floor bounces up at half speed",
         {100, 5, 300, 400},
         {0, -500},
         {100, 0},
         {0, 270},
         false},
        {"a weak bounce ends the vertical motion and lands",
         {100, 1, 300, 400},
         {0, -80},
         {100, 0},
         {0, 0},
         true},
        {"right wall", {695, 300, 300, 400}, {600, 0}, {700, 299}, {-360, -40}, false},
        {"left wall", {3, 300, 300, 400}, {-600, 0}, {0, 299}, {360, -40}, false},
        {"ceiling", {100, 398, 300, 400}, {0, 600}, {100, 400}, {0, -336}, false},
        {"sliding keeps 70 % a tick", {100, 0, 300, 400}, {100, 0}, {102, 0}, {70, 0}, false},
        {"slow enough on the floor lands", {100, 0, 300, 400}, {10, 0}, {100, 0}, {7, 0}, true},
        {"just too fast to land", {100, 0, 300, 400}, {12, 0}, {100, 0}, {12 * 0.7, 0}, false},
    };
    for (const auto& c : cases) {
        // A tick is 1/60 s: gravity first takes 40 off the upward speed, then the frame moves and
        // its origin is rounded. From y 5 at -500, the speed becomes -540, the move ends at -4,
        // and the floor puts it at 0 with 270 upwards. Walls and ceiling keep 60 % instead.
        const ThrowStep step = physicsStep(c.frame, c.vel, vf);
        EXPECT_EQ(step.origin, c.origin) << c.what;
        EXPECT_NEAR(step.velocity.x(), c.after.x(), 1e-9) << c.what;
        EXPECT_NEAR(step.velocity.y(), c.after.y(), 1e-9) << c.what;
        EXPECT_EQ(step.landed, c.landed) << c.what;
    }
}

TEST(PetMotion, StrollPlanDurationAndEasing) {
    const QRectF vf(0, 0, 1000, 800);
    // 150 points of room on the left, 100 on the right: left, at most 142.
    EXPECT_EQ(strollDelta(QRectF(150, 70, 750, 400), vf, false, 380), -142.0);
    // The left room of 150 less a margin of 8 allows 142, so the wanted 140 fits uncut.
    EXPECT_EQ(strollDelta(QRectF(150, 70, 750, 400), vf, true, 140), -140.0);  // no coin with little room
    EXPECT_EQ(strollDelta(QRectF(40, 70, 920, 400), vf, false, 380), std::nullopt);
    // Room on both sides: the coin may turn the pet round.
    EXPECT_EQ(strollDelta(QRectF(300, 70, 312, 400), vf, false, 200), 200.0);
    EXPECT_EQ(strollDelta(QRectF(300, 70, 312, 400), vf, true, 200), -200.0);
    // Too short a walk is none.
    EXPECT_EQ(strollDelta(QRectF(300, 70, 312, 400), vf, false, 60), std::nullopt);

    // 100 / 90 is about 1.11 s, raised to the minimum of 1.2; the next walk would take 11.1 s and
    // is capped at 6, its sign ignored.
    EXPECT_DOUBLE_EQ(strollDuration(100, 90), 1.2);
    EXPECT_DOUBLE_EQ(strollDuration(-1000, 90), 6.0);
    EXPECT_DOUBLE_EQ(strollDuration(300, 160), 1.875);

    // Two parabolas meet at the middle: 2 · 0.25² = 0.125, and 1 - 2 · 0.25² = 0.875.
    const std::pair<double, double> easing[] = {{0, 0}, {0.25, 0.125}, {0.5, 0.5}, {0.75, 0.875}, {1, 1}};
    for (const auto& [t, e] : easing) {
        EXPECT_DOUBLE_EQ(easeInOut(t), e) << t;
    }
}

TEST(PetMotion, ScreenSpaceMirrorsAboutThePrimaryBottom) {
    // QRect's bottom() is the last row inside, so one is added to get the edge itself.
    const double bottom = QGuiApplication::primaryScreen()->geometry().bottom() + 1.0;
    EXPECT_EQ(ScreenSpace::toUp(QRectF(10, 0, 30, 40)), QRectF(10, bottom - 40, 30, 40));
    EXPECT_EQ(ScreenSpace::fromUp(ScreenSpace::toUp(QRectF(7, 9, 30, 40))), QRectF(7, 9, 30, 40));
    EXPECT_EQ(ScreenSpace::toUp(QPointF(5, bottom)), QPointF(5, 0));
    EXPECT_EQ(ScreenSpace::frameOf(*QGuiApplication::primaryScreen()).topLeft(), QPointF(0, 0));
}
