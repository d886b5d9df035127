#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QMap>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <memory>

#include "app/AppearanceController.h"
#include "app/DevModeRunner.h"
#include "app/Popover.h"
#include "app/TextForms.h"
#include "app/TrayHostCheck.h"
#include "app/TrayIconAnimator.h"
#include "core/SettingKeys.h"
#include "generation/GenError.h"
#include "monitor/ClaudeConnector.h"
#include "platform/Files.h"
#include "platform/SecretBackend.h"
#include "support/Await.h"
#include "support/FakeClock.h"
#include "support/ScopedEnv.h"
#include "support/StderrCapture.h"
#include "support/TempHome.h"
#include "support/TestHttp.h"

using namespace orvik;

namespace {

// A frame whose every pixel has one colour, so a shown frame can be told apart from the others.
QImage frame(QRgb colour) {
    QImage image(18, 18, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Frame sources by pet id, counting how often each pet was asked for.
struct Frames {
    QMap<QString, QList<QImage>> byPet;
    QMap<QString, int> asked;
    TrayIconAnimator::FrameSource source() {
        return [this](const QString& petId, double px) {
            EXPECT_EQ(px, 18);
            ++asked[petId];
            return byPet.value(petId);
        };
    }
};

const QList<QImage> kThree{frame(0xff111111), frame(0xff222222), frame(0xff333333)};

// Runs the developer mode that `variable`=`value` selects until it ends (the modes that ask the keychain wait
// for its thread); its exit code (-1 when it did not end) and what it wrote to standard error.
struct ModeRun {
    int exitCode = -1;
    QByteArray err;
    QStringList keychainOnTheMainThread;  // the keychain calls it made on the main thread
};
ModeRun runMode(const QString& variable, const QString& value) {
    QProcessEnvironment env;
    env.insert(variable, value);
    const auto selection = selectDevMode(env);
    EXPECT_TRUE(selection) << variable.toStdString();
    ModeRun run;
    if (!selection) {
        return run;
    }
    MemorySecretBackend secrets;
    SecretBackend::setShared(&secrets);
    secrets.watchMainThread(true);
    test::StderrCapture err;
    // Shared with the mode, which may still end after a failed wait.
    const auto exitCode = std::make_shared<int>(-1);
    DevModeRunner::run(test::http(), *selection, [exitCode](int code) { *exitCode = code; });
    EXPECT_TRUE(test::spinUntil([&] { return *exitCode != -1; })) << variable.toStdString() << " did not end";
    run.exitCode = *exitCode;
    run.err = err.text();
    SecretBackend::callThread().waitForDone();
    run.keychainOnTheMainThread = secrets.mainThreadCalls();
    SecretBackend::setShared(nullptr);
    return run;
}

}  // namespace

TEST(TrayIcon, FramesRunInOrderFromIndexOneAndReloadOnlyOnAPetChange) {
    Frames frames;
    frames.byPet["orvik"] = kThree;
    frames.byPet["anime"] = {frame(0xffaa0000), frame(0xffbb0000)};
    TrayIconAnimator animator(frames.source());

    QList<QImage> shown;
    for (int i = 0; i < 4; ++i) {
        shown << animator.tick("orvik", false).image;
    }
    EXPECT_EQ(shown, (QList<QImage>{kThree[1], kThree[2], kThree[0], kThree[1]}));
    EXPECT_EQ(frames.asked["orvik"], 1);  // loaded once, not on every tick

    // A persona change loads the new pet's frames and starts again at index 1.
    const auto look = animator.tick("anime", false);
    EXPECT_EQ(look.image, frames.byPet["anime"][1]);
    EXPECT_TRUE(look.title.isEmpty());
    EXPECT_EQ(animator.iconPersonaId(), "anime");
}

// A tick hands the tray the icon made for that frame when the frames were loaded, never a new one, so the
// tray's scaled copy of it is reused too; a frame with the approval dot is an icon of its own.
TEST(TrayIcon, EachFrameKeepsItsOneIcon) {
    Frames frames;
    frames.byPet["orvik"] = kThree;
    TrayIconAnimator animator(frames.source());
    QList<qint64> keys;
    for (int i = 0; i < 6; ++i) {
        const auto look = animator.tick("orvik", false);
        ASSERT_FALSE(look.icon.isNull());
        keys << look.icon.cacheKey();
    }
    EXPECT_EQ(keys.mid(3), keys.first(3));
    EXPECT_EQ(QSet<qint64>(keys.begin(), keys.end()).size(), 3);
    const auto marked = animator.tick("orvik", true);
    EXPECT_FALSE(keys.contains(marked.icon.cacheKey()));
    EXPECT_EQ(marked.icon.pixmap(18).toImage().pixelColor(16, 1), QColor(0xff, 0x3b, 0x30));
}

TEST(TrayIcon, OneFrameStaysSteady) {
    Frames frames;
    frames.byPet["solo"] = {frame(0xff123456)};
    TrayIconAnimator animator(frames.source());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(animator.tick("solo", false).image, frames.byPet["solo"][0]);
        EXPECT_EQ(animator.frameIndex(), 0);
    }
}

TEST(TrayIcon, PetWithoutFramesBorrowsTheDefaultPetsAndKeepsItsOwnId) {
    Frames frames;
    frames.byPet["orvik"] = kThree;
    TrayIconAnimator animator(frames.source());
    EXPECT_EQ(animator.tick("custom-cat", false).image, kThree[1]);
    EXPECT_EQ(animator.iconPersonaId(), "custom-cat");
    animator.tick("custom-cat", false);
    EXPECT_EQ(frames.asked["custom-cat"], 1);
}

TEST(TrayIcon, WithoutAnyFramesTheEmojiShowsAndFramesAreLookedForOnEveryTick) {
    Frames frames;
    TrayIconAnimator animator(frames.source());

    auto look = animator.tick("custom-cat", false);
    EXPECT_TRUE(look.image.isNull());
    EXPECT_EQ(look.title, QString::fromUtf8("\U0001FAE7"));
    look = animator.tick("custom-cat", true);
    EXPECT_EQ(look.title, QString::fromUtf8("\U0001FAE7\u2757\uFE0F"));
    EXPECT_EQ(frames.asked["custom-cat"], 2);
    EXPECT_EQ(frames.asked["orvik"], 2);

    // Frames that appear later (a pet baked meanwhile) show from the next tick on.
    frames.byPet["custom-cat"] = kThree;
    look = animator.tick("custom-cat", false);
    EXPECT_EQ(look.image, kThree[1]);
    EXPECT_TRUE(look.title.isEmpty());
}

TEST(TrayIcon, RedDotFollowsThePendingApproval) {
    Frames frames;
    frames.byPet["orvik"] = {frame(0xff202020)};
    TrayIconAnimator animator(frames.source());

    const QImage marked = animator.tick("orvik", true).image;
    ASSERT_EQ(marked.size(), QSize(18, 18));
    const QColor dot = marked.pixelColor(15, 2);  // inside the 6 x 6 dot in the top-right corner
    EXPECT_GT(dot.red(), 200);
    EXPECT_LT(dot.green(), 100);
    EXPECT_EQ(marked.pixelColor(2, 15), QColor(0x20, 0x20, 0x20));  // the rest is the frame
    EXPECT_EQ(marked.pixelColor(15, 15),
              QColor(0x20, 0x20, 0x20));  // the dot sits at the top, not the bottom

    // Resolved: the next tick shows the plain frame again.
    EXPECT_EQ(animator.tick("orvik", false).image, frames.byPet["orvik"][0]);
}

// While a request waits the dot rides on every frame in turn, each frame's marked icon made once; a pet
// change meanwhile puts the dot on the new pet's frames.
TEST(TrayIcon, TheDotFollowsTheFramesAndThePet) {
    Frames frames;
    frames.byPet["orvik"] = kThree;
    frames.byPet["anime"] = {frame(0xffaa0000), frame(0xffbb0000), frame(0xffcc0000)};
    TrayIconAnimator animator(frames.source());
    QList<qint64> keys;
    for (int i = 0; i < 6; ++i) {
        const auto look = animator.tick("orvik", true);
        EXPECT_EQ(look.image.pixelColor(2, 15), QColor(kThree[(i + 1) % 3].pixel(2, 15))) << i;
        EXPECT_GT(look.image.pixelColor(15, 2).red(), 200) << i;
        keys << look.icon.cacheKey();
    }
    EXPECT_EQ(keys.mid(3), keys.first(3));

    const auto look = animator.tick("anime", true);
    EXPECT_EQ(look.image.pixelColor(2, 15), QColor(0xffbb0000)) << "the new pet's frame";
    EXPECT_GT(look.image.pixelColor(15, 2).red(), 200);
    EXPECT_FALSE(keys.contains(look.icon.cacheKey()));
}

TEST(TrayIcon, DotKeepsItsSizeInPointsOnAHighDensityFrame) {
    QImage big = frame(0xff202020).scaled(36, 36);
    big.setDevicePixelRatio(2);
    const QImage marked = TrayIconAnimator::overlayDot(big);
    EXPECT_GT(marked.pixelColor(33, 3).red(), 200);                 // within 12 x 12 pixels of the corner
    EXPECT_EQ(marked.pixelColor(21, 3), QColor(0x20, 0x20, 0x20));  // beyond them
}

// The icon's timer runs only while the icon turns through frames; a still icon (one frame, the emoji, no tray
// host) is drawn again only when woken, and a wake that brings frames starts the timer.
TEST(TrayIcon, TicksOnlyWhileTheIconAnimates) {
    test::FakeClock clock;
    QObject context;
    Frames frames;
    frames.byPet["solo"] = {frame(0xff123456)};
    frames.byPet["orvik"] = kThree;
    std::optional<TrayIconAnimator::Inputs> inputs;  // no tray host yet
    QList<TrayIconAnimator::Look> shown;
    TrayIconAnimator animator(frames.source());
    animator.drive(
        &context, [&] { return inputs; }, [&](const TrayIconAnimator::Look& look) { shown << look; });
    clock.advance(std::chrono::seconds(2));
    EXPECT_FALSE(animator.isTicking());
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(clock.activeTimers(), 0);

    inputs = TrayIconAnimator::Inputs{"solo", false};
    animator.wake();
    ASSERT_EQ(shown.size(), 1);
    clock.advance(std::chrono::seconds(2));
    EXPECT_FALSE(animator.isTicking());
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(frames.asked["solo"], 1);

    // An approval arrives: the dot shows at once, and the still icon stays without a timer.
    inputs->approvalPending = true;
    animator.wake();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_NE(shown.last().image, frames.byPet["solo"][0]);
    EXPECT_FALSE(animator.isTicking());

    // A pet with three frames turns every interval until it is swapped for a still one again.
    inputs = TrayIconAnimator::Inputs{"orvik", false};
    animator.wake();
    EXPECT_TRUE(animator.isTicking());
    clock.advance(TrayIconAnimator::kInterval * 4);
    EXPECT_EQ(shown.size(), 2 + 1 + 4);
    inputs = TrayIconAnimator::Inputs{"solo", false};
    clock.advance(TrayIconAnimator::kInterval);
    EXPECT_FALSE(animator.isTicking());
    const auto count = shown.size();
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(shown.size(), count);

    // The tray host goes: nothing is drawn and nothing ticks.
    inputs = TrayIconAnimator::Inputs{"orvik", false};
    animator.wake();
    EXPECT_TRUE(animator.isTicking());
    inputs.reset();
    clock.advance(TrayIconAnimator::kInterval);
    EXPECT_FALSE(animator.isTicking());
    EXPECT_EQ(clock.activeTimers(), 0);
}

// An icon that turns the frames itself gets the whole reel once per change and no timer runs here; one that
// cannot is driven tick by tick as before.
TEST(TrayIcon, AnIconThatTurnsTheFramesItselfGetsTheReelAndNoTicks) {
    test::FakeClock clock;
    QObject context;
    Frames frames;
    frames.byPet["orvik"] = kThree;
    frames.byPet["solo"] = {frame(0xff123456)};
    TrayIconAnimator::Inputs inputs{"orvik", false};
    QList<TrayIconAnimator::Look> shown;
    struct Played {
        QList<QImage> reel;
        int first;
    };
    QList<Played> played;
    bool turns = true;
    TrayIconAnimator animator(frames.source());
    animator.drive(
        &context, [&] { return std::optional(inputs); },
        [&](const TrayIconAnimator::Look& look) { shown << look; },
        [&](const QList<QImage>& reel, int first) {
            played << Played{reel, first};
            return turns;
        });
    ASSERT_EQ(played.size(), 1);
    EXPECT_EQ(played[0].reel, kThree);
    EXPECT_EQ(played[0].first, 1);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(animator.isTicking());
    EXPECT_EQ(clock.activeTimers(), 0);
    clock.advance(TrayIconAnimator::kInterval * 10);
    EXPECT_EQ(played.size(), 1);

    // The dot goes on every frame of the reel, and the same reel again is the same pictures.
    inputs.approvalPending = true;
    animator.wake();
    animator.wake();
    ASSERT_EQ(played.size(), 3);
    const QList<QImage> marked = played[1].reel;
    ASSERT_EQ(marked.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(marked[i].pixelColor(16, 1), QColor(0xff, 0x3b, 0x30)) << i;
        EXPECT_EQ(marked[i].pixelColor(1, 16), kThree[i].pixelColor(1, 16)) << i;
        EXPECT_EQ(played[2].reel[i].cacheKey(), marked[i].cacheKey()) << i;
    }

    // A still pet is shown, not played.
    inputs = {"solo", false};
    animator.wake();
    EXPECT_EQ(played.size(), 3);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].image, frames.byPet["solo"][0]);

    // An icon that cannot turn them: a timer shows each frame.
    turns = false;
    inputs = {"orvik", false};
    animator.wake();
    EXPECT_TRUE(animator.isTicking());
    clock.advance(TrayIconAnimator::kInterval * 2);
    EXPECT_EQ(shown.size(), 1 + 1 + 2);
}

// The icon's ticks ask whether a tray host is there; the answer is kept for a while, so nine ticks a second
// do not each ask the display server, and a host that came or went is seen once the answer is stale.
TEST(TrayIcon, TheTrayHostIsAskedAgainOnlyOnceItsAnswerIsStale) {
    test::FakeClock clock;
    bool host = true;
    int asked = 0;
    TrayHostCheck check([&] {
        ++asked;
        return host;
    });
    EXPECT_TRUE(check.available());
    host = false;
    for (int tick = 0; tick < 18; ++tick) {
        EXPECT_TRUE(check.available()) << tick;
        clock.advance(TrayIconAnimator::kInterval);
    }
    EXPECT_EQ(asked, 1);
    clock.advance(TrayHostCheck::kFresh);
    EXPECT_FALSE(check.available());
    EXPECT_EQ(asked, 2);

    host = true;
    check.forget();
    EXPECT_TRUE(check.available());
    EXPECT_EQ(asked, 3);
    clock.setNow(clock.now().addSecs(-60));  // the clock was set back: the kept answer is not trusted
    EXPECT_TRUE(check.available());
    EXPECT_EQ(asked, 4);
}

TEST(Appearance, EnvironmentThenSettingExactAndCaseSensitive) {
    struct Case {
        std::optional<QByteArray> env;
        std::optional<QString> setting;
        std::optional<Appearance> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, Appearance::dark},  // the default
        {std::nullopt, "light", Appearance::light},
        {std::nullopt, "auto", std::nullopt},
        {std::nullopt, "Light", std::nullopt},
        {"light", "dark", Appearance::light},
        {"Dark", std::nullopt, std::nullopt},
        {"", "light", std::nullopt},  // an empty variable still wins over the setting
        {" dark", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        test::TempHome home;
        test::ScopedEnv env("ORVIK_APPEARANCE", c.env);
        if (c.setting) {
            home.defaults().set(SettingKeys::appearance.name, *c.setting);
        }
        EXPECT_EQ(AppearanceController::chosenAppearance(), c.expected)
            << "env " << (c.env ? c.env->toStdString() : "<unset>") << ", setting "
            << c.setting.value_or("<unset>").toStdString();
    }
}

TEST(Popover, OpensCentredUnderTheIconAndStaysOnScreen) {
    const QRect screen(0, 0, 1280, 800);
    const QSize panel(340, 500);
    struct Case {
        QRect anchor;
        QPoint expected;
    };
    const Case cases[] = {
        {QRect(600, 0, 22, 22), QPoint(440, 26)},      // under the icon, centred, 4 px below
        {QRect(1257, 1, 22, 22), QPoint(940, 27)},     // at the right edge: pushed left onto the screen
        {QRect(5, 1, 22, 22), QPoint(0, 27)},          // at the left edge
        {QRect(1200, 776, 22, 24), QPoint(940, 272)},  // a tray at the bottom: the panel opens above the icon
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Popover::placement(c.anchor, panel, screen), c.expected)
            << c.anchor.x() << "," << c.anchor.y();
    }
    // A panel taller than the screen starts at its top.
    EXPECT_EQ(Popover::placement(QRect(600, 0, 22, 22), QSize(340, 900), screen).y(), 0);
}

TEST(Popover, OpensBesideThePetAndStaysOnScreen) {
    const QRect screen(0, 0, 1280, 800);
    const QSize panel(340, 500);
    struct Case {
        QRect pet;
        QPoint expected;
    };
    const Case cases[] = {
        {QRect(952, 320, 312, 410),
         QPoint(608, 230)},  // at the bottom right: to its left, level with its foot
        {QRect(100, 320, 312, 410), QPoint(416, 230)},  // no room on the left: to its right
        {QRect(200, 0, 900, 300), QPoint(0, 0)},        // room on neither side: on the left, kept on screen
        {QRect(952, 20, 312, 300), QPoint(608, 0)},     // taller than the room above the foot: from the top
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Popover::besidePlacement(c.pet, panel, screen), c.expected)
            << c.pet.x() << "," << c.pet.y();
    }
}

// A click outside the open panel closes it and goes on to what it was aimed at, held or tapped: a button of
// another window of ours takes it whole. A click on what opened the panel (the tray icon, or the pet without
// a tray) only closes it: the opener hears of that click too, and its answer does not open the panel again;
// the next click on it does. Escape closes it as well.
TEST(Popover, AClickOutsideClosesItAndReachesItsTargetButOnTheOpenerOnlyCloses) {
    // At the bottom of the screen: the panel opens above the opener, clear of the window.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.setGeometry(screen.left() + 20, screen.bottom() - 60, 300, 40);
    auto* target = new QPushButton(QStringLiteral("外观"), &window);
    target->setGeometry(0, 0, 120, 40);
    auto* opener = new QPushButton(QStringLiteral("tray"), &window);
    opener->setGeometry(160, 0, 120, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy targetClicks(target, &QPushButton::clicked);
    const QRect openerOnScreen(opener->mapToGlobal(QPoint(0, 0)), opener->size());

    Popover popover;
    auto* content = new QWidget;
    content->setFixedSize(200, 250);
    popover.setContent(content);
    // The opener toggles the panel as the tray icon does, on the press.
    int opened = 0;
    QObject::connect(opener, &QPushButton::pressed, &popover, [&] {
        if (popover.isVisible()) {
            popover.close();
        } else if (!popover.closedByItsOpener()) {
            ++opened;
            popover.showRelativeTo(openerOnScreen);
        }
    });
    const auto open = [&] {
        popover.showRelativeTo(openerOnScreen);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
        ASSERT_FALSE(popover.geometry().intersects(window.geometry())) << "the panel covers the test window";
    };

    // Through the window system, as a user's click comes; held a moment as a hand's, or released at once as a
    // touchpad's tap.
    const auto click = [&](QWidget* button, bool held) {
        const QPoint at = button->geometry().center();
        QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, at);
        if (held) {
            test::settle();
        }
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, at);
    };

    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "tapped");
        const qsizetype clicks = targetClicks.size();
        ASSERT_NO_FATAL_FAILURE(open());
        click(target, held);
        EXPECT_TRUE(test::spinUntil([&] { return targetClicks.size() == clicks + 1; }))
            << "the click only closed the panel";
        EXPECT_FALSE(popover.isVisible());

        ASSERT_NO_FATAL_FAILURE(open());
        click(opener, held);
        test::settle();
        EXPECT_FALSE(popover.isVisible()) << "the click on the opener opened the panel again";
        EXPECT_EQ(opened, 0);
    }

    // The next click on the opener opens it; the next click outside reaches its target again.
    click(opener, true);
    test::settle();
    EXPECT_TRUE(popover.isVisible());
    EXPECT_EQ(opened, 1);
    const qsizetype clicks = targetClicks.size();
    click(target, true);
    EXPECT_TRUE(test::spinUntil([&] { return targetClicks.size() == clicks + 1; }));
    EXPECT_FALSE(popover.isVisible());

    ASSERT_NO_FATAL_FAILURE(open());
    QTest::keyClick(&popover, Qt::Key_Escape);
    EXPECT_FALSE(popover.isVisible()) << "Escape left the panel open";
}

TEST(TextForms, DecimalsAndRectangles) {
    EXPECT_EQ(TextForms::decimal(42), "42.0");
    EXPECT_EQ(TextForms::decimal(12.5), "12.5");
    EXPECT_EQ(TextForms::decimal(0), "0.0");
    EXPECT_EQ(TextForms::decimal(-3), "-3.0");
    EXPECT_EQ(TextForms::decimal(1280), "1280.0");
    EXPECT_EQ(TextForms::decimal(100.0 / 3), "33.333333333333336");
    EXPECT_EQ(TextForms::decimal(0.1), "0.1");
    EXPECT_EQ(TextForms::rect(QRectF(1257, 1, 22, 22.5)), "(1257.0, 1.0, 22.0, 22.5)");
    EXPECT_EQ(TextForms::rect(QRectF()), "(0.0, 0.0, 0.0, 0.0)");
}

TEST(DevModeLines, CodexLimit) {
    EXPECT_EQ(DevModeRunner::codexLimitLine(std::nullopt), "[CODEX] 没读到 rate_limits\n");
    LiveRateLimit limit;
    limit.primaryPct = 42;
    limit.weeklyPct = 7.5;
    limit.plan = "pro";
    EXPECT_EQ(DevModeRunner::codexLimitLine(limit), "[CODEX] 5h=42.0% 周=7.5% plan=pro\n");
    limit.plan.clear();
    EXPECT_EQ(DevModeRunner::codexLimitLine(limit), "[CODEX] 5h=42.0% 周=7.5% plan=\n");

    // From a file anyone's tools may write: figures within 0...100, a plan that cannot drive the terminal.
    limit.primaryPct = 1e300;
    limit.weeklyPct = -5;
    limit.plan = QString("pro") + QChar(0x1B) + "]0;pwned" + QChar(0x07) + "\n" + QChar(0x1B) + "[2J";
    EXPECT_EQ(DevModeRunner::codexLimitLine(limit),
              "[CODEX] 5h=100.0% 周=0.0% plan=pro<U+001B>]0;pwned<U+0007>⏎<U+001B>[2J\n");
    limit.plan = QString(1000, 'p');
    EXPECT_EQ(DevModeRunner::codexLimitLine(limit),
              "[CODEX] 5h=100.0% 周=0.0% plan=" + QString(64, 'p') + "…\n");
}

TEST(DevModeLines, ScanAgentsAndStatistics) {
    UsageSnapshot snapshot;
    DetectedAgent claude;
    claude.name = "Claude Code";
    claude.windowTokens = 1500;
    claude.weekTokens = 4500;
    claude.cost = 0.125;
    DetectedAgent codex;
    codex.name = "Codex";
    snapshot.agents = {claude, codex};
    UsageStats stats;
    stats.windowTokens = 1500;
    stats.usedPct = 12;
    stats.ceiling = 13000000;
    stats.level = UsageLevel::warn;
    stats.burnPerMin = 108000.4;
    stats.minutesToCeiling = 60;
    stats.weeklyPct = 50;
    stats.costUSD = 142;
    EXPECT_EQ(DevModeRunner::scanLines(snapshot, stats),
              (QStringList{"SCAN  Claude Code  5h=1500tok  7d=4500tok  ¥0.90\n",
                           "SCAN  Codex  5h=0tok  7d=0tok  ¥0.00\n",
                           "STATS window=1500 used=12%(ceiling13000000) level=warn\n",
                           "      燃烧=108000tok/min 撞限=60min 周=50% 成本≈¥1022.40\n"}));

    // No agents: only the statistics; no minutes to the ceiling: a dash.
    stats.minutesToCeiling.reset();
    stats.level = UsageLevel::critical;
    const QStringList lines = DevModeRunner::scanLines({}, stats);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(" level=critical\n"));
    EXPECT_TRUE(lines[1].contains(" 撞限=— 周=")) << lines[1].toStdString();
}

TEST(DevModeLines, ConnectTestIsIdempotentAndLeavesTheHooksRemoved) {
    test::TempHome home;
    const QString settings = home.file(".claude/settings.json");
    test::ScopedEnv path("ORVIK_SETTINGS_PATH", settings.toUtf8());
    // Someone's own settings survive the round trip.
    home.write(".claude/settings.json", R"({"model":"opus","hooks":{}})");

    QStringList lines;
    DevModeRunner::connectTest([&](const QString& line) { lines << line; });
    EXPECT_EQ(lines, (QStringList{"after connect#1: isConnected=true",
                                  "after connect#2(幂等): 命令出现 3 次(每事件1次=3次合理)",
                                  "after disconnect: isConnected=false"}));
    const QJsonObject after = QJsonDocument::fromJson(readFile(settings).value_or(QByteArray())).object();
    EXPECT_EQ(after.value("model").toString(), "opus");
    EXPECT_FALSE(ClaudeConnector::isConnected());
}

// ORVIK_SCENE with an output path that cannot be written: the render worked, so the line names the write.
TEST(DevModeLines, SceneNamesAFailedWriteApartFromAFailedRender) {
    test::TempHome home;
    test::ScopedEnv persona("ORVIK_PERSONA_ID", std::nullopt);
    const QString written = home.file("still.png");
    const QString unwritable = home.file("missing/still.png");
    const struct {
        QString path;
        QString expected;
        int exitCode;
    } rows[] = {{written, "[SCENE] wrote " + written + "\n", 0},
                {unwritable, "[SCENE] could not write " + unwritable, 1}};  // nothing made: it fails
    for (const auto& [path, expected, exitCode] : rows) {
        const ModeRun run = runMode("ORVIK_SCENE", "calm:" + path);
        EXPECT_EQ(run.exitCode, exitCode);
        EXPECT_TRUE(QString::fromUtf8(run.err).startsWith(expected)) << run.err.constData();
        EXPECT_EQ(run.err.count('\n'), 1);
    }
    EXPECT_TRUE(readFile(written).value_or("").startsWith("\x89PNG"));
}

// ORVIK_CLONE_TEST runs as a task and ends the process through the same callback, here before reaching the
// service since there is no key: a check that could not run fails.
TEST(DevModeLines, CloneTestWithoutAKeySaysSoAndEnds) {
    test::TempHome home;
    test::ScopedEnv key("DASHSCOPE_API_KEY", std::nullopt);
    const ModeRun run =
        runMode("ORVIK_CLONE_TEST", home.write("ref.wav", "RIFF") + ":" + home.file("out.mp3"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "[CLONE] 无 key/参考音频\n");
    EXPECT_EQ(run.keychainOnTheMainThread, QStringList()) << "the key is looked up on the keychain's thread";
}

// The generation modes are tasks too; without a key they end before any work.
TEST(DevModeLines, GenerationModesWithoutAKeySaySoAndEnd) {
    test::TempHome home;
    test::ScopedEnv key("DASHSCOPE_API_KEY", std::nullopt);
    const ModeRun full = runMode("ORVIK_GEN_FULL", home.file("a.png") + ":咪咪:傲娇橘猫");
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "[GENFULL] 参数不足或无 key\n");
    EXPECT_EQ(full.keychainOnTheMainThread, QStringList());
    const ModeRun gen = runMode("ORVIK_GEN", home.file("a.png") + ":custom-none");
    EXPECT_EQ(gen.exitCode, 1);
    EXPECT_EQ(QString::fromUtf8(gen.err),
              "[GEN] error: " +
                  PetGenerator::GenError::of(PetGenerator::GenError::Kind::noKey).errorDescription() + "\n");
    EXPECT_EQ(gen.keychainOnTheMainThread, QStringList());
}

// A mode that made nothing says so and ends with status 1, so a script that runs it can tell; beside it the
// same mode that made its picture ends with 0.
TEST(DevModeLines, AModeThatMadeNothingEndsWithStatusOne) {
    test::TempHome home;
    test::ScopedEnv key("DASHSCOPE_API_KEY", "sk-dev");
    home.write("in/broken.png", "not a picture");
    struct Case {
        const char* variable;
        QString value;
        int exitCode;
        QString err;
    };
    const Case cases[] = {
        {"ORVIK_MAKE_FRAMES", home.file("in") + ":" + home.file("out"), 1,
         "[FRAMES] 0/1 → " + home.file("out") + "\n"},
        {"ORVIK_MENUBAR", "custom-nobody:" + home.file("nobody.png"), 1,
         "[MENUBAR] 0 frames → " + home.file("nobody.png") + "\n"},
        {"ORVIK_MENUBAR", "orvik:" + home.file("orvik.png"), 0, QString()},
        {"ORVIK_GEN_FULL", home.file("a.png") + ":咪咪", 1, "[GENFULL] 参数不足或无 key\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        const ModeRun run = runMode(QString::fromLatin1(c.variable), c.value);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        if (!c.err.isEmpty()) {
            EXPECT_EQ(QString::fromUtf8(run.err), c.err);
        }
    }
    EXPECT_EQ(QImage(home.file("nobody.png")).size(), QSize(20, 20)) << "the empty strip is still written";
    test::ScopedEnv noKey("DASHSCOPE_API_KEY", std::nullopt);
    const ModeRun personalize = runMode("ORVIK_PERSONALIZE_TEST", "叫我老板");
    EXPECT_EQ(personalize.exitCode, 1);
    EXPECT_EQ(personalize.err, "[PT] 无 key\n");
}

TEST(DesktopEntry, DeclaresTheSignInSchemeAndPassesTheUrl) {
    const auto text = readFile(QStringLiteral(ORVIK_SOURCE_DIR "/resources/orvik.desktop"));
    ASSERT_TRUE(text);
    const QStringList lines = QString::fromUtf8(*text).split('\n');
    EXPECT_EQ(lines.value(0), "[Desktop Entry]");
    EXPECT_TRUE(lines.contains("Type=Application"));
    // Without the %u field code the desktop starts us without the link, and the callback is lost.
    EXPECT_TRUE(lines.contains("Exec=orvik %u"));
    EXPECT_TRUE(lines.contains("MimeType=x-scheme-handler/orvikpal;"));
}
