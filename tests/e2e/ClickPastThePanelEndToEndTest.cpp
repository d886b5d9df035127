// The real `orvik` binary under Xvfb with a tray, its desktop pet shown: while the panel
// that a click on the tray icon opened is up, a click on the pet closes the panel and pets the pet (a tap,
// released at once, as well as a held click), a drag of the pet closes it and carries the pet along, a click
// on another program's button closes it and presses that button the first time, with or without a window
// manager, and a click on the tray icon only closes it. Every wait is bounded; children are killed when the
// test ends.

#include <gtest/gtest.h>

#include <QImage>
#include <QThread>
#include <iostream>
#include <optional>

#include "Harness.h"
#include "PetPlaces.h"
#include "core/SettingKeys.h"

namespace {

using namespace orvik::e2e;

// The tray icon in the tray at the top right: the middle of the blue pet's pixels there.
std::optional<QPoint> trayIcon(const QImage& screen) {
    QPoint sum;
    int count = 0;
    const QRect tray = QRect(screen.width() - 80, 0, 80, 30).intersected(screen.rect());
    for (int y = tray.top(); y <= tray.bottom(); ++y) {
        for (int x = tray.left(); x <= tray.right(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            if (c.blue() > c.red() + 40) {
                sum += QPoint(x, y);
                ++count;
            }
        }
    }
    return count >= 20 ? std::optional(sum / count) : std::nullopt;
}

// The program on the display, with its pet resting where `withPet`, and where the pet and the tray icon are;
// `managed` where a window manager frames the pet's window.
struct Shell {
    Child app;
    PetOnScreen pet{};
    QPoint icon;
};

void startShell(Sandbox& sandbox, const XServer& x, Shell& shell, bool withPet = true, bool managed = false) {
    const QProcessEnvironment env = sandbox.env(x.display());
    QProcessEnvironment appEnv = env;
    appEnv.insert("ORVIK_DEBUG", "1");
    if (withPet) {
        // The pet stays where it is put: no stroll of its own moves it under the clicks.
        sandbox.write(QStringLiteral(".config/orvik/defaults.json"),
                      "{\"" + orvik::SettingKeys::behaviorMode.name.toUtf8() + "\": \"rest\"}");
        appEnv.insert("ORVIK_SHOW_PET", "1");
    }
    ASSERT_TRUE(shell.app.start(ORVIK_BINARY, {}, appEnv));
    ASSERT_FALSE(shell.app.waitForLine(withPet ? "[DESKPET] shown at " : "[APP] started", kLineMs).isEmpty())
        << shell.app.output().toStdString();
    if (withPet && !managed) {
        const auto pet = placed(env);
        ASSERT_TRUE(pet);
        shell.pet = *pet;
    } else if (withPet) {
        // Framed by the window manager, where xdotool finds it; it has come to rest once shown.
        const auto id = visibleWindow(kPetTitle, env, kLineMs);
        ASSERT_TRUE(id);
        QThread::msleep(1000);
        shell.pet = placesIn(windowRect(*id, env));
    }
    const QImage screen = grabUntil(sandbox, x.display(), "tray.png",
                                    [](const QImage& shot) { return trayIcon(shot).has_value(); });
    const auto found = trayIcon(screen);
    ASSERT_TRUE(found) << "no pet in the tray";
    shell.icon = *found;
}

// Openbox on the display where `managed`.
void startWindowManager(const Sandbox& sandbox, const XServer& x, bool managed,
                        std::optional<WindowManager>& wm) {
    if (managed) {
        wm.emplace();
        const QString why = wm->start(sandbox, x.display());
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    }
}

// Where the panel hangs below the icon, over the black desktop.
QPoint belowIcon(const QPoint& icon) {
    return {std::max(icon.x() - 20, 0), icon.y() + 40};
}

// Plays the clicks and looks at the screen of one test.
struct Hand {
    const Sandbox& sandbox;
    const XServer& x;
    QPoint icon;

    QProcessEnvironment env() const { return sandbox.env(x.display()); }
    bool covered(const QImage& screen) const {
        return screen.pixelColor(belowIcon(icon)) != QColor(Qt::black);
    }
    // `how` is "click" (held as a hand does) or "tap" (released at once).
    bool click(const QPoint& at, const char* how = "click") const {
        return pointerProbe({how, QString::number(at.x()), QString::number(at.y())}, env()).has_value();
    }
    // The panel opens from the tray icon (a click that opened none, before the icon docked, is played again).
    void openPanel(const QString& name) const {
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            ASSERT_TRUE(click(icon));
            opened =
                covered(grabUntil(sandbox, x.display(), name, [&](const QImage& s) { return covered(s); }));
        }
        ASSERT_TRUE(opened) << "the tray icon opened no panel";
    }
    // The panel is gone, and stays gone a moment later (a click that only closes it opened none again).
    bool closedForGood(const QString& name) const {
        const auto bare = [&](const QImage& s) { return !covered(s); };
        if (!bare(grabUntil(sandbox, x.display(), name + ".png", bare))) {
            return false;
        }
        QThread::msleep(1500);
        return bare(QImage(grabScreen(sandbox, x.display(), name + "-later.png")));
    }
};

// Another program's push button on the display, and what it reports of the clicks on it.
struct OtherButton {
    Child program{QProcess::SeparateChannels};
    QPoint middle;

    void start(const QProcessEnvironment& env, const QRect& where) {
        const QString title = QStringLiteral("Other program");
        ASSERT_TRUE(program.start(
            QStringLiteral(SCREEN_PROBE),
            {QStringLiteral("button"), title, QString::number(where.x()), QString::number(where.y()),
             QString::number(where.width()), QString::number(where.height())},
            env));
        const auto id = visibleWindow(title, env, kLineMs);
        ASSERT_TRUE(id) << program.errors().toStdString();
        const QRect shown = windowRect(*id, env);
        ASSERT_FALSE(shown.isEmpty());
        middle = shown.center();
    }
    qsizetype count(const QByteArray& what) {
        program.waitUntil([](const QByteArray&) { return false; }, 1);
        return program.output().count(what + '\n');
    }
    // Waits for the button's `what` ("pressed" or "clicked") to have come `times` times in all.
    bool reported(const QByteArray& what, qsizetype times) {
        return program.waitUntil([&](const QByteArray& out) { return out.count(what + '\n') >= times; },
                                 kLineMs);
    }
};

// A click past the panel onto another program's button, held and then tapped: each closes the panel and
// presses the button the first time. Then a click on the tray icon only closes the panel.
void clickAnotherProgram(const Sandbox& sandbox, const XServer& x, const QPoint& icon) {
    const Hand hand{sandbox, x, icon};
    OtherButton other;
    ASSERT_NO_FATAL_FAILURE(other.start(hand.env(), QRect(120, 260, 240, 120)));

    // Typed keys reach the panel's chat field (the input row at its bottom, 14 points in, left of the send
    // button) once it is clicked.
    ASSERT_NO_FATAL_FAILURE(hand.openPanel("open-to-type.png"));
    const auto found = pointerProbe({"window", "Orvik panel", QString::number(kStartMs)}, hand.env());
    ASSERT_TRUE(found);
    const QRect panel = parseRect(*found);
    const QPoint field(panel.left() + 14 + 80, panel.bottom() - 14 - 16);
    ASSERT_TRUE(hand.click(field));
    QThread::msleep(500);
    const QImage before(grabScreen(sandbox, x.display(), "field-before.png"));
    ASSERT_TRUE(pointerProbe({"type", "hello pet"}, hand.env()));
    const QRect row(panel.left() + 14, field.y() - 12, 150, 24);
    const auto typed = [&](const QImage& s) { return differingPixels(before, s, row) > 40; };
    EXPECT_TRUE(typed(grabUntil(sandbox, x.display(), "field-typed.png", typed)))
        << "the keys did not reach the chat field";
    ASSERT_TRUE(hand.click(icon));
    ASSERT_TRUE(hand.closedForGood("typed-then-icon"));
    qsizetype clicks = 0;
    for (const char* how : {"click", "tap"}) {
        const QString name = QLatin1String(how);
        ASSERT_NO_FATAL_FAILURE(hand.openPanel("open-before-" + name + ".png"));
        ASSERT_EQ(other.count("pressed"), clicks);
        ASSERT_TRUE(hand.click(other.middle, how));
        ++clicks;
        EXPECT_TRUE(other.reported("clicked", clicks))
            << "the first " << how << " on the other program's button did not press it";
        EXPECT_EQ(other.count("pressed"), clicks);
        EXPECT_TRUE(hand.closedForGood("other-" + name + "ed")) << "the panel stayed open";
        // One more lands anyway, so the next round starts from the same count.
        if (other.count("clicked") < clicks) {
            ASSERT_TRUE(hand.click(other.middle));
            ASSERT_TRUE(other.reported("clicked", clicks));
            clicks = other.count("pressed");
        }
    }
    for (const char* how : {"click", "tap"}) {
        const QString name = QLatin1String(how);
        ASSERT_NO_FATAL_FAILURE(hand.openPanel("open-before-icon-" + name + ".png"));
        ASSERT_TRUE(hand.click(icon, how));
        EXPECT_TRUE(hand.closedForGood("icon-" + name + "ed"))
            << "a " << how << " on the icon opened the panel again";
    }
}

}  // namespace

TEST(ClickPastThePanelEndToEnd, AClickOnThePetReachesItAndOneOnTheTrayIconOnlyClosesThePanel) {
    Sandbox sandbox;
    ORVIK_START_DISPLAY(sandbox, x);
    ORVIK_START_TRAY_HOST(sandbox, x, tray);
    const QProcessEnvironment env = sandbox.env(x.display());
    Shell shell;
    ASSERT_NO_FATAL_FAILURE(startShell(sandbox, x, shell));
    Child& app = shell.app;
    const auto& pet = shell.pet;
    const Hand hand{sandbox, x, shell.icon};
    const auto petted = [&] { return app.output().count("[DESKPET] played petted"); };

    // A click on the pet: the panel closes and the pet is petted.
    ASSERT_NO_FATAL_FAILURE(hand.openPanel("panel-open.png"));
    const qsizetype pettedBefore = petted();
    ASSERT_TRUE(hand.click(pet.onThePet));
    EXPECT_TRUE(hand.closedForGood("pet-clicked")) << "the panel stayed open";
    EXPECT_TRUE(app.waitUntil([&](const QByteArray&) { return petted() > pettedBefore; }, kLineMs))
        << "the click on the pet only closed the panel";

    // A drag of the pet: the panel closes and the pet goes where it was let go.
    ASSERT_NO_FATAL_FAILURE(hand.openPanel("panel-open-again.png"));
    QStringList drag{"drag", QString::number(pet.onThePet.x()), QString::number(pet.onThePet.y()), "12"};
    for (int i = 0; i < 60; ++i) {
        drag << "-5,0";  // slow enough to put the pet down, not throw it
    }
    ASSERT_TRUE(pointerProbe(drag, env));
    const auto dropped = pointerProbe({"settle", kPetTitle, "300", QString::number(kStartMs)}, env);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(parseRect(*dropped), pet.panel.translated(-300, 0)) << dropped->toStdString();
    EXPECT_TRUE(hand.closedForGood("pet-dragged"));

    // A click on the tray icon while the panel is up closes it, and it stays closed.
    ASSERT_NO_FATAL_FAILURE(hand.openPanel("panel-open-third.png"));
    ASSERT_TRUE(hand.click(shell.icon));
    EXPECT_TRUE(hand.closedForGood("icon-clicked")) << "the panel stayed open or opened again";
    std::cout << "screenshots: " << artifactDir().toStdString() << "\n";
    EXPECT_EQ(app.process().state(), QProcess::Running);
}

// A tap (the release right after the press, as a touchpad gives it) on the pet while the panel is up pets it
// as a held click does, every time.
TEST(ClickPastThePanelEndToEnd, ATapOnThePetPetsIt) {
    for (const bool managed : {false, true}) {
        SCOPED_TRACE(managed ? "under a window manager" : "without a window manager");
        Sandbox sandbox;
        ORVIK_START_DISPLAY(sandbox, x);
        std::optional<WindowManager> wm;
        ASSERT_NO_FATAL_FAILURE(startWindowManager(sandbox, x, managed, wm));
        ORVIK_START_TRAY_HOST(sandbox, x, tray);
        Shell shell;
        ASSERT_NO_FATAL_FAILURE(startShell(sandbox, x, shell, /*withPet=*/true, managed));
        const Hand hand{sandbox, x, shell.icon};
        const auto petted = [&] { return shell.app.output().count("[DESKPET] played petted"); };
        for (int round = 0; round < 6; ++round) {
            ASSERT_NO_FATAL_FAILURE(hand.openPanel(QStringLiteral("open-%1.png").arg(round)));
            const qsizetype before = petted();
            ASSERT_TRUE(hand.click(shell.pet.onThePet, "tap"));
            EXPECT_TRUE(hand.closedForGood(QStringLiteral("tapped-%1").arg(round))) << "round " << round;
            EXPECT_TRUE(shell.app.waitUntil([&](const QByteArray&) { return petted() > before; }, kLineMs))
                << "the tap of round " << round << " only closed the panel";
        }
        EXPECT_EQ(shell.app.process().state(), QProcess::Running);
    }
}

// With no window manager and under one, which frames, stacks and focuses the other program's window.
TEST(ClickPastThePanelEndToEnd, AClickOnAnotherProgramReachesItTheFirstTime) {
    for (const bool managed : {false, true}) {
        SCOPED_TRACE(managed ? "under a window manager" : "without a window manager");
        Sandbox sandbox;
        ORVIK_START_DISPLAY(sandbox, x);
        std::optional<WindowManager> wm;
        ASSERT_NO_FATAL_FAILURE(startWindowManager(sandbox, x, managed, wm));
        ORVIK_START_TRAY_HOST(sandbox, x, tray);
        Shell shell;
        ASSERT_NO_FATAL_FAILURE(startShell(sandbox, x, shell, /*withPet=*/false));
        ASSERT_NO_FATAL_FAILURE(clickAnotherProgram(sandbox, x, shell.icon));
        EXPECT_EQ(shell.app.process().state(), QProcess::Running);
    }
    std::cout << "screenshots (of the run under the window manager): " << artifactDir().toStdString() << "\n";
}
