#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>

#include "DesktopFixture.h"
#include "companion/PetCare.h"
#include "core/SettingKeys.h"
#include "desktop/PetInteractionView.h"
#include "desktop/PetMotion.h"
#include "pet/OrvikSprite.h"
#include "pet/PetScene.h"
#include "platform/UserDefaults.h"
#include "platform/WindowShape.h"
#include "platform/WorkspacePlacement.h"
#include "sprite/SpriteNode.h"
#include "support/ScopedEnv.h"
#include "support/StderrCapture.h"

using namespace orvik;
using namespace std::chrono_literals;

namespace {

class DesktopPet : public test::DesktopFixture {
protected:
    PetInteractionView* view() const { return pet().panel()->findChild<PetInteractionView*>(); }
    QPointF origin() const { return pet().panelFrame().topLeft(); }

    // A press on the pet's centre, drag events at the given offsets from the press, and the release.
    void gesture(const QList<QPointF>& offsets) {
        const QPointF at = pet().panelFrame().center();
        view()->press(at);
        for (const QPointF& d : offsets) {
            view()->dragTo(at + d);
        }
        view()->release();
    }
};

}  // namespace

TEST_F(DesktopPet, ShowPlacesThePanelOnceAtTheBottomRight) {
    pet().show();  // no store linked yet
    EXPECT_FALSE(pet().isVisible());

    test::StderrCapture err;
    {
        test::ScopedEnv debug("ORVIK_DEBUG", "1");
        showPet();
    }
    ASSERT_TRUE(pet().isVisible());
    EXPECT_EQ(pet().panelFrame(), QRectF(472, 70, 312, 410));
    // Qt's y-down view of the same frame.
    const int screenBottom = QGuiApplication::primaryScreen()->geometry().bottom() + 1;
    EXPECT_EQ(pet().panel()->geometry(), QRect(472, screenBottom - 70 - 410, 312, 410));
    EXPECT_TRUE(pet().panel()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(pet().panel()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(err.text().contains("[DESKPET] shown at (472.0, 70.0, 312.0, 410.0) win="))
        << err.text().toStdString();

    // A second show leaves the panel where the user put it.
    pet().setPanelOrigin(QPointF(100, 200));
    pet().show();
    EXPECT_EQ(origin(), QPointF(100, 200));

    // Hidden and shown again: a new panel at the default place.
    pet().setVisible(false);
    EXPECT_FALSE(pet().isVisible());
    test::ScopedEnv notOne("ORVIK_DEBUG", "true");
    pet().show();
    EXPECT_EQ(origin(), QPointF(472, 70));
    EXPECT_EQ(err.text().count("[DESKPET]"), 1);
}

namespace {

// Notes each window it is asked to put on every workspace, and whether that window was already on screen.
class RecordingPlacement final : public WorkspacePlacement {
public:
    RecordingPlacement() { setShared(this); }
    ~RecordingPlacement() override { setShared(nullptr); }
    bool showOnAll(QWindow& window) override {
        asked << &window;
        askedWhileShown << window.isVisible();
        return true;
    }
    QList<QWindow*> asked;
    QList<bool> askedWhileShown;
};

}  // namespace

TEST_F(DesktopPet, EveryPanelIsOnEveryWorkspaceFromItsFirstShow) {
    RecordingPlacement placement;
    showPet();
    ASSERT_EQ(placement.asked.size(), 1);
    EXPECT_EQ(placement.asked[0], pet().panel()->windowHandle());
    EXPECT_EQ(placement.askedWhileShown, QList<bool>{false});  // before the window manager first sees it
    pet().show();
    EXPECT_EQ(placement.asked.size(), 1);

    // Hidden and shown again: a new window, asked again.
    pet().setVisible(false);
    pet().show();
    ASSERT_EQ(placement.asked.size(), 2);
    EXPECT_EQ(placement.asked[1], pet().panel()->windowHandle());
    EXPECT_EQ(placement.askedWhileShown, (QList<bool>{false, false}));
}

TEST_F(DesktopPet, ScaleResizesKeepingRightAndBottomEdges) {
    PetStore& s = showPet();
    s.setPetScale(1.6);
    EXPECT_EQ(pet().panelFrame(), QRectF(432, 70, 352, 450));
    // The wheel: 0.003 of scale per point; a notch counts as the 10 points a touchpad reports for it, so
    // seven notches are about one "放大". Touchpad pixels pass as they are.
    QWheelEvent notch(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view(), &notch);
    EXPECT_NEAR(s.companion().petScale(), 1.63, 1e-9);
    QWheelEvent pixels(QPointF(10, 10), QPointF(10, 10), QPoint(0, -100), QPoint(0, -120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view(), &pixels);
    EXPECT_NEAR(s.companion().petScale(), 1.33, 1e-9);
    QWheelEvent halfNotchDown(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -60), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view(), &halfNotchDown);  // a finer wheel's step
    EXPECT_NEAR(s.companion().petScale(), 1.315, 1e-9);
}

TEST_F(DesktopPet, ClickDragAndThrow) {
    PetStore& s = showPet();
    const QPointF start = origin();

    // Less than 3 points of movement is a click, though the panel followed the pointer.
    const double affinity = s.companion().needs().affinity;
    gesture({{1, 1}, {2, 1}});
    EXPECT_FALSE(view()->moved());
    EXPECT_GT(s.companion().needs().affinity, affinity);
    EXPECT_EQ(origin(), start + QPointF(2, 1));

    // A slow end places the pet where it was dropped.
    gesture({{-40, 20}, {-80, 40}, {-100, 50}, {-105, 50}});
    EXPECT_TRUE(view()->moved());
    EXPECT_FALSE(pet().throwing());
    EXPECT_EQ(origin(), start + QPointF(2, 1) + QPointF(-105, 50));
    EXPECT_FALSE(pet().scene()->carriedActive());

    // Dropped mostly off the screen: moved back until 48 points show.
    gesture({{300, 0}, {400, 0}, {500, 0}, {700, 0}, {704, 0}});
    EXPECT_EQ(origin().x(), 800 - 48);

    // A fast last movement throws: 55 times the points per event.
    gesture({{-30, 0}, {-40, 12}, {-30, 24}});
    ASSERT_TRUE(pet().throwing());
    EXPECT_EQ(pet().throwVelocity(), QPointF(550, 660));
    EXPECT_TRUE(pet().scene()->tossedActive());

    // It lands on the floor of the visible frame and stands still.
    clock.advance(10s);
    EXPECT_FALSE(pet().throwing());
    EXPECT_FALSE(pet().scene()->tossedActive());
    EXPECT_EQ(origin().y(), 0);
    EXPECT_GE(origin().x(), 0);
    EXPECT_LE(origin().x() + 312, 800);
}

// The throw reads the hand at the release: the last drag event's movement counts only when that event came
// just before the release, however fast it was.
TEST_F(DesktopPet, OnlyAHandStillMovingAtTheReleaseThrows) {
    struct Step {
        QPointF offset;                // from the press
        std::chrono::milliseconds at;  // after the previous event
    };
    struct Row {
        const char* name;
        QList<Step> drag;
        std::chrono::milliseconds release;  // after the last drag event
        std::optional<QPointF> thrown;      // the throw's velocity, none for a drop
    };
    const QList<Row> rows = {
        {"a flick", {{{-30, 0}, 16ms}, {{-40, 12}, 16ms}, {{-30, 24}, 16ms}}, 8ms, QPointF(550, 660)},
        {"a flick to the right, released a little late",
         {{{20, 0}, 8ms}, {{40, 0}, 8ms}, {{70, 5}, 8ms}},
         60ms,
         QPointF(1650, 275)},
        {"a flick released as the throw window closes",
         {{{-30, 0}, 16ms}, {{-40, 12}, 16ms}, {{-30, 24}, 16ms}},
         100ms,
         QPointF(550, 660)},
        {"a flick released a millisecond after the window closed",
         {{{-30, 0}, 16ms}, {{-40, 12}, 16ms}, {{-30, 24}, 16ms}},
         101ms,
         std::nullopt},
        {"a flick, a 200 ms pause, the release",
         {{{-30, 0}, 16ms}, {{-40, 12}, 16ms}, {{-30, 24}, 16ms}},
         200ms,
         std::nullopt},
        {"a flick held still for 2 s",
         {{{-30, 0}, 16ms}, {{-40, 12}, 16ms}, {{-30, 24}, 16ms}},
         2s,
         std::nullopt},
        {"a hold, then a fresh flick",
         {{{-30, 0}, 16ms}, {{-30, 10}, 3s}, {{-50, 30}, 16ms}},
         10ms,
         QPointF(-1100, 1100)},
        {"a slow drag",
         {{{-5, 2}, 16ms}, {{-10, 4}, 16ms}, {{-15, 6}, 16ms}, {{-20, 8}, 16ms}},
         0ms,
         std::nullopt},
        {"a slow drag on a fast mouse",
         {{{2, 1}, 2ms}, {{4, 2}, 2ms}, {{6, 3}, 2ms}, {{8, 4}, 2ms}},
         2ms,
         std::nullopt},
    };
    showPet();
    const QPointF start = origin();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pet().setPanelOrigin(start);
        const QPointF at = pet().panelFrame().center();
        view()->press(at);
        for (const Step& step : row.drag) {
            clock.advance(step.at);
            view()->dragTo(at + step.offset);
        }
        clock.advance(row.release);
        view()->release();
        ASSERT_TRUE(view()->moved());
        EXPECT_FALSE(pet().scene()->carriedActive());
        if (row.thrown) {
            EXPECT_TRUE(pet().throwing());
            EXPECT_TRUE(pet().scene()->tossedActive());
            EXPECT_EQ(pet().throwVelocity(), *row.thrown);
            clock.advance(10s);  // landed
        } else {
            // Dropped where the hand left it.
            EXPECT_FALSE(pet().throwing());
            EXPECT_FALSE(pet().scene()->tossedActive());
            EXPECT_EQ(origin(), start + row.drag.last().offset);
        }
        EXPECT_FALSE(pet().throwing());
    }
}

// The hand's speed comes from the mouse events' own times: a busy event loop merges queued moves into one
// event, and a slow drag must not read as a throw for that. Events without usable times (none, or not
// increasing), or closer together than 1000/55 ms, count as coming at the nominal 55 a second. The carried
// pose leans by the same speed.
TEST_F(DesktopPet, TheHandsSpeedIsReadFromTheEventsTimes) {
    struct Move {
        QPointF offset;  // from the press
        quint64 ms;      // the event's own time
    };
    struct Row {
        const char* name;
        quint64 pressMs;
        QList<Move> drag;
        double carriedSpeed;            // x, points per second, at the last drag event
        std::optional<QPointF> thrown;  // the throw's velocity, none for a drop
    };
    // `count` equal steps, the first event at `firstMs`, the next ones `everyMs` apart.
    const auto steps = [](QPointF step, qint64 firstMs, qint64 everyMs, int count) {
        QList<Move> moves;
        for (int i = 1; i <= count; ++i) {
            moves.append({step * i, quint64(firstMs + everyMs * (i - 1))});
        }
        return moves;
    };
    // 5.4 points every 18 ms is 300 points per second: 5.45 points per event at 55 events a second.
    const QList<Move> slow = steps({5.4, 0}, 1018, 18, 4);
    // Two of those steps in one event, 36 ms after the one before.
    const QList<Move> merged = steps({5.4, 0}, 1018, 18, 3) + QList<Move>{{{27, 0}, 1090}};
    const QList<Move> slowUntimed = steps({5.4, 0}, 0, 0, 4);
    const QList<Row> rows = {
        {"a slow drag, an event every 18 ms", 1000, slow, 5.4 * 55, std::nullopt},
        // A stalled server stamps queued moves a millisecond apart: no faster for that.
        {"a slow drag whose events came bunched", 1000, steps({5.4, 0}, 1018, 1, 4), 5.4 * 55, std::nullopt},
        {"a slow drag whose last two steps came merged", 1000, merged, 300, std::nullopt},
        {"a flick of 20 points every 18 ms", 1000, steps({20, 0}, 1018, 18, 4), 20 * 55, QPointF(20 * 55, 0)},
        // 200 ms are eleven intervals of 1000/55 ms: 20 and 10 points per event.
        {"a flick whose last eleven events came merged",
         1000,
         {{{20, 10}, 1018}, {{240, 120}, 1218}},
         20 * 55,
         QPointF(20 * 55, 10 * 55)},
        {"a flick whose events carry one time", 5000, steps({20, 0}, 5000, 0, 4), 20 * 55,
         QPointF(20 * 55, 0)},
        {"a flick whose times run backwards", 5000, steps({0, 20}, 4990, -10, 4), 0, QPointF(0, 20 * 55)},
        {"a slow drag without times", 0, slowUntimed, 5.4 * 55, std::nullopt},
        {"merged steps without times", 0, steps({5.4, 0}, 0, 0, 3) + QList<Move>{{{27, 0}, 0}}, 10.8 * 55,
         QPointF(10.8 * 55, 0)},
    };
    showPet();
    const QPointF start = origin();
    const auto send = [this](QEvent::Type type, QPointF up, Qt::MouseButtons buttons, quint64 ms) {
        const QPointF global = ScreenSpace::fromUp(up);
        QMouseEvent event(type, view()->mapFromGlobal(global), global,
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        event.setTimestamp(ms);
        QCoreApplication::sendEvent(view(), &event);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pet().setPanelOrigin(start);
        const QPointF at = pet().panelFrame().center();
        send(QEvent::MouseButtonPress, at, Qt::LeftButton, row.pressMs);
        for (const Move& move : row.drag) {
            clock.advance(10ms);
            send(QEvent::MouseMove, at + move.offset, Qt::LeftButton, move.ms);
        }
        // The pose takes 0.12 s to lean.
        pet().scene()->advance(0);
        pet().scene()->advance(0.12);
        EXPECT_NEAR(pet().scene()->lifeNode()->zRotation(), std::clamp(row.carriedSpeed / -1600, -0.28, 0.28),
                    1e-9);
        clock.advance(10ms);
        send(QEvent::MouseButtonRelease, at + row.drag.last().offset, Qt::NoButton, row.drag.last().ms + 10);
        ASSERT_TRUE(view()->moved());
        if (row.thrown) {
            EXPECT_TRUE(pet().throwing());
            EXPECT_NEAR(pet().throwVelocity().x(), row.thrown->x(), 1e-9);
            EXPECT_NEAR(pet().throwVelocity().y(), row.thrown->y(), 1e-9);
            clock.advance(10s);  // landed
        } else {
            // Dropped where the hand left it.
            EXPECT_FALSE(pet().throwing());
            const QPointF offset = row.drag.last().offset;
            EXPECT_EQ(origin(),
                      start + QPointF(PetMotion::roundPt(offset.x()), PetMotion::roundPt(offset.y())));
        }
        EXPECT_FALSE(pet().throwing());
    }
}

TEST_F(DesktopPet, PressCatchesAFlyingPet) {
    showPet();
    pet().throwPet(0, 150);  // too slow to be a throw
    EXPECT_FALSE(pet().throwing());
    pet().throwPet(0, 900);
    clock.advance(100ms);
    ASSERT_TRUE(pet().throwing());
    const QPointF midAir = origin();
    EXPECT_GT(midAir.y(), 70);
    view()->press(pet().panelFrame().center());
    EXPECT_FALSE(pet().throwing());
    EXPECT_FALSE(pet().scene()->tossedActive());
    clock.advance(1s);
    EXPECT_EQ(origin(), midAir);
    view()->release();
}

TEST_F(DesktopPet, StrollWalksWithEasingAndEnds) {
    showPet();
    const QPointF start = origin();
    pet().stroll(5, 90);
    EXPECT_FALSE(pet().strolling());

    pet().stroll(-100, 90);  // 1.2 s at the least
    ASSERT_TRUE(pet().strolling());
    EXPECT_TRUE(pet().scene()->gaitActive());
    pet().stroll(200, 90);  // refused while walking
    clock.advance(600ms);
    EXPECT_NEAR(origin().x(), start.x() - 50, 2);  // half the way at half the time
    EXPECT_EQ(origin().y(), start.y());
    clock.advance(700ms);
    EXPECT_FALSE(pet().strolling());
    EXPECT_FALSE(pet().scene()->gaitActive());
    EXPECT_EQ(origin(), start - QPointF(100, 0));
}

TEST_F(DesktopPet, HidingOrRestModeEndsAStroll) {
    showPet();
    pet().stroll(-200, 90);
    pet().setBehaviorMode(PetBehaviorMode::playful);
    EXPECT_TRUE(pet().strolling());
    EXPECT_EQ(UserDefaults::shared().string(SettingKeys::behaviorMode.name), "playful");
    pet().setBehaviorMode(PetBehaviorMode::rest);
    EXPECT_FALSE(pet().strolling());
    EXPECT_EQ(UserDefaults::shared().string(SettingKeys::behaviorMode.name), "rest");

    pet().stroll(-200, 90);
    ASSERT_TRUE(pet().strolling());
    pet().setVisible(false);
    EXPECT_FALSE(pet().strolling());
    clock.advance(3s);
    pet().show();
    EXPECT_FALSE(pet().strolling());
    pet().stroll(-200, 90);
    EXPECT_TRUE(pet().strolling());
}

// A new behaviour mode takes effect at once: both scenes' next tick comes one second after the change, long
// before the first tick's 30 s were up.
TEST_F(DesktopPet, AModeChangeBringsBothScenesNextTickOneSecondLater) {
    showPet();
    const auto desk = pet().scene();
    const auto popover = pet().popoverScene();
    popover->didMove(nullptr);  // shown, as the panel's header shows it
    // The desktop scene follows the clock through its view; the popover scene is stepped by hand with it.
    const auto pass = [&](std::chrono::milliseconds span) {
        for (auto done = 0ms; done < span; done += 10ms) {
            clock.advance(10ms);
            popover->advance(0.01);
        }
    };
    pass(5s);
    ASSERT_FALSE(desk->lastAutonomous().has_value());
    ASSERT_FALSE(popover->lastAutonomous().has_value());
    pet().setBehaviorMode(PetBehaviorMode::playful);
    pass(950ms);
    EXPECT_FALSE(desk->lastAutonomous().has_value()) << "too early";
    EXPECT_FALSE(popover->lastAutonomous().has_value()) << "too early";
    pass(100ms);
    EXPECT_TRUE(desk->lastAutonomous().has_value());
    EXPECT_TRUE(popover->lastAutonomous().has_value());
}

TEST_F(DesktopPet, RandomStrollStaysOnTheScreen) {
    showPet();  // 16 points of room on the right, 472 on the left: it walks left
    pet().strollRandom();
    ASSERT_TRUE(pet().strolling());
    clock.advance(7s);
    EXPECT_FALSE(pet().strolling());
    EXPECT_LT(origin().x(), 472 - 60);
    EXPECT_GE(origin().x(), 472 - 380);
}

TEST_F(DesktopPet, ReactionsReachBothScenesAndFallBackQuietly) {
    writeFrames("custom-react", "idle", 3);
    writeFrames("custom-react", "celebrate", 4);
    showPet();
    pet().popoverScene()->didMove(nullptr);  // as the tray panel's header shows it
    showPersona("custom-react");
    EXPECT_TRUE(pet().react(PetActionKind{"celebrate"}));
    EXPECT_TRUE(pet().scene()->pet()->hasAction("oneshot"));
    EXPECT_TRUE(pet().popoverScene()->pet()->hasAction("oneshot"));
    EXPECT_FALSE(pet().react(PetActionKind{"nothing-here"}));
    pet().setQuietMode(true);
    EXPECT_TRUE(pet().scene()->quietMode);
    EXPECT_TRUE(pet().popoverScene()->quietMode);
    pet().setMood("sleepy");
    EXPECT_EQ(pet().scene()->mood(), "sleepy");
    EXPECT_EQ(pet().popoverScene()->mood(), "sleepy");
}

TEST_F(DesktopPet, BothScenesShowTheFramesOfOneReading) {
    writeFrames("custom-shared", "idle", 3);
    showPet();
    pet().popoverScene()->didMove(nullptr);
    showPersona("custom-shared");
    ASSERT_TRUE(pet().scene()->pet() && pet().popoverScene()->pet());
    ASSERT_TRUE(pet().scene()->pet()->texture());
    EXPECT_EQ(pet().scene()->pet()->texture(), pet().popoverScene()->pet()->texture())
        << "the popover reuses the frames the desktop scene just read";
}

// Large frames are read at the size the pet is shown, and off the main thread: the panel shows at once, with
// the pet's stand-in until the first frames are in, and a pet grown past that size gets them read again.
TEST_F(DesktopPet, FramesAreReadAtTheShownSizeOffTheMainThread) {
    test::writeFrameSet(home, "custom-big", "idle", 8, QSize(1024, 1024));
    PetStore& s = makeStore();
    showPersona("custom-big");  // nothing shown yet: only noted
    frameReads.holdBack(home.file(".orvik/pets/custom-big/idle/000.png"));
    pet().show();
    ASSERT_TRUE(pet().isVisible()) << "the panel waited for the frames";
    EXPECT_TRUE(pet().framesPending());
    ASSERT_TRUE(pet().scene()->pet() && pet().scene()->pet()->texture());
    EXPECT_EQ(pet().scene()->pet()->texture()->size(), orvikTexture("sleepy")->size()) << "the stand-in";
    frameReads.release();
    ASSERT_TRUE(test::spinUntil([&] { return !pet().framesPending(); }));
    // The pet's square is 200 points at scale 1, on this screen one pixel a point.
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0);
    const double side = 200 * s.companion().petScale();
    EXPECT_EQ(pet().scene()->pet()->texture()->size(), QSizeF(side, side));

    s.setPetScale(2.0);
    ASSERT_TRUE(test::spinUntil([&] { return pet().scene()->pet()->texture()->size() == QSizeF(400, 400); }))
        << pet().scene()->pet()->texture()->size().width();

    // A switch while shown: the scenes keep the pet until the new one's frames are in, then say so (the
    // tray icon follows that).
    test::writeFrameSet(home, "custom-next", "idle", 3);
    int shown = 0;
    QObject::connect(&pet(), &DesktopPetController::personaShown, [&shown] { ++shown; });
    pet().setPersona("custom-next");
    EXPECT_EQ(pet().personaId(), "custom-big");
    ASSERT_TRUE(test::spinUntil([&] { return pet().personaId() == "custom-next"; }));
    EXPECT_EQ(shown, 1);
    for (const QString petId : {"custom-big", "custom-next"}) {
        EXPECT_EQ(frameReads.onMain(petId), QStringList()) << "decoded on the main thread";
    }
}

namespace {

// Takes the shapes the pet's window is given, as a window system that can shape windows.
struct ShapeTaker final : WindowShape {
    bool blendsTranslucency(QWindow&) override { return true; }
    bool setShape(QWindow&, const std::optional<QRegion>&, const QRegion& taken) override {
        input = taken;
        return true;
    }
    QRegion input;
};

}  // namespace

// On a screen of two pixels to a point the pet's frames are read at two pixels to each of its points, and its
// window's shape is cut along those pixels: at one, the pet would show enlarged and soft there, its outline
// in steps of two. The offscreen screen has one pixel a point, so the test runs again in a child of this test
// program with the toolkit's scale factor at 2, and passes when both pass.
TEST_F(DesktopPet, FramesAreReadForTheDensestScreen) {
    const qreal density = QGuiApplication::primaryScreen()->devicePixelRatio();
    ShapeTaker shapes;
    WindowShape::setShared(&shapes);
    test::writeFrameSet(home, "custom-big", "idle", 3, QSize(1024, 1024));
    PetStore& s = makeStore();
    showPersona("custom-big");
    // Read before the pet shows, so that its first picture, and the shape cut from it, are of the frames (not
    // of the stand-in the panel shows until they are in).
    QObject reader;
    bool read = false;
    library->load("custom-big", &reader, [&read] { read = true; });
    ASSERT_TRUE(test::spinUntil([&] { return read; }));
    pet().show();
    ASSERT_TRUE(test::spinUntil([&] { return pet().isVisible() && !pet().framesPending(); }));
    ASSERT_TRUE(pet().scene()->pet() && pet().scene()->pet()->texture());
    const double side = 200 * s.companion().petScale() * density;
    EXPECT_EQ(pet().scene()->pet()->texture()->size(), QSizeF(side, side)) << "at " << density << "x";
    // The flat frames fill the pet's picture; at 2x its shape spans twice the pixels it does at 1x (which the
    // parent passes on).
    ASSERT_TRUE(test::spinUntil([&] { return !shapes.input.isEmpty(); }));
    const int width = shapes.input.boundingRect().width();
    pet().setVisible(false);
    WindowShape::setShared(nullptr);
    const char* atOne = "ORVIK_DENSITY_TEST_WIDTH_AT_1X";
    if (density != 1.0) {
        EXPECT_EQ(width, qEnvironmentVariableIntValue(atOne) * density) << "the shape at " << density << "x";
        return;
    }
    const QString name = QStringLiteral("DesktopPet.FramesAreReadForTheDensestScreen");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QString::fromLatin1(atOne), QString::number(width));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + name});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[       OK ] " + name.toUtf8())) << output.toStdString();
}
