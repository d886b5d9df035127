// The tray icon of the real `orvik` binary under Xvfb, in trayer and in a small tray of our own that blends
// its icons: what it shows, what a click on it does, and what happens when the tray goes and comes back.
// Every child gets a temporary HOME, every wait is bounded, and children are killed when a test ends.

#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>
#include <QThread>
#include <optional>

#include "Harness.h"

namespace {

using namespace orvik::e2e;

// The built-in pet is blue; a tray's background is grey and the bare desktop black.
int petPixels(const QImage& screen, const QRect& area) {
    int count = 0;
    const QRect inside = area.intersected(screen.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            count += c.blue() > c.red() + 40 ? 1 : 0;
        }
    }
    return count;
}

// The middle of the pet's pixels in `area`, none when there are too few to be the pet.
std::optional<QPoint> petMiddle(const QImage& screen, const QRect& area) {
    QPoint sum;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (petPixels(screen, QRect(x, y, 1, 1)) == 1) {
                sum += QPoint(x, y);
                ++count;
            }
        }
    }
    return count >= 20 ? std::optional(sum / count) : std::nullopt;
}

class TrayIconEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = x_.start(sandbox_); !why.isEmpty()) {
            GTEST_SKIP() << "no virtual display: " << why.toStdString();
        }
    }

    // trayer docked at the top right; fails the test when it does not come up.
    void startTrayer() {
        trayer_.emplace();
        if (const QString why = trayer_->start(sandbox_, x_.display()); !why.isEmpty()) {
            FAIL() << why.toStdString();
        }
    }
    void stopTrayer() { trayer_.reset(); }

    // The program, until it says it started.
    void startApp(const QProcessEnvironment& env) {
        ASSERT_TRUE(app_.start(QStringLiteral(ORVIK_BINARY), {}, env));
        app_.waitForLine("[APP] started", kLineMs);
    }

    QImage grabUntil(const QString& name, const std::function<bool(const QImage&)>& wanted) {
        return orvik::e2e::grabUntil(sandbox_, x_.display(), name, wanted);
    }

    // Where trayer (or our tray) stands: the top right of the display.
    QRect trayArea() {
        const QImage screen(grabScreen(sandbox_, x_.display(), QStringLiteral("tray-area.png")));
        return screen.isNull() ? QRect() : QRect(screen.width() - 80, 0, 80, 30);
    }

    // Whether the icon in `area` changes between two pictures of the screen, the first `shown`.
    bool animates(const QImage& shown, const QRect& area, const QString& name) {
        return differingPixels(
                   shown,
                   grabUntil(name,
                             [&](const QImage& screen) { return differingPixels(shown, screen, area) > 0; }),
                   area) > 0;
    }

    bool click(const char* how, const QPoint& at) {
        return pointerProbe({QLatin1String(how), QString::number(at.x()), QString::number(at.y())},
                            sandbox_.env(x_.display()))
            .has_value();
    }

    Sandbox sandbox_;
    XServer x_;
    std::optional<TrayHost> trayer_;
    Child app_;
};

// In the tray the pet plays its frames, and a click on it opens and closes the panel.
TEST_F(TrayIconEndToEnd, TheIconAnimatesAndAClickTogglesThePanel) {
    ASSERT_NO_FATAL_FAILURE(startTrayer());
    QProcessEnvironment env = sandbox_.env(x_.display());
    env.insert(QStringLiteral("ORVIK_SHOW_PANEL"), QStringLiteral("1"));
    ASSERT_TRUE(app_.start(QStringLiteral(ORVIK_BINARY), {}, env));
    const QString shown = app_.waitForLine("[SHOWPANEL] ", kLineMs);
    static const QRegularExpression form(
        QStringLiteral(R"(btnWin=\(([-\d.]+), ([-\d.]+), ([-\d.]+), ([-\d.]+)\)$)"));
    const auto line = form.match(shown);
    ASSERT_TRUE(line.hasMatch()) << app_.output().toStdString();
    const QRect icon(int(line.captured(1).toDouble()), int(line.captured(2).toDouble()),
                     int(line.captured(3).toDouble()), int(line.captured(4).toDouble()));
    ASSERT_FALSE(icon.isEmpty()) << app_.output().toStdString();

    const QImage first = grabUntil(QStringLiteral("tray-icon.png"),
                                   [&](const QImage& screen) { return petPixels(screen, icon) >= 20; });
    ASSERT_GE(petPixels(first, icon), 20) << "no pet in the tray icon at " << icon.x() << "," << icon.y();
    const QImage later = grabUntil(QStringLiteral("tray-icon-later.png"), [&](const QImage& screen) {
        return differingPixels(first, screen, icon) > 0;
    });
    EXPECT_GT(differingPixels(first, later, icon), 0) << "the tray icon does not animate";

    // The panel hangs below the icon; a click on the icon closes it, the next one opens it again.
    const QPoint belowIcon(std::max(icon.center().x() - 20, 0), icon.bottom() + 30);
    const auto covered = [&](const QImage& screen) {
        return screen.pixelColor(belowIcon) != QColor(Qt::black);
    };
    ASSERT_TRUE(covered(grabUntil(QStringLiteral("tray-click-0.png"), covered)));
    ASSERT_TRUE(click("click", icon.center()));
    EXPECT_FALSE(covered(grabUntil(QStringLiteral("tray-click-1.png"), [&](const QImage& screen) {
        return !covered(screen);
    }))) << "a click on the tray icon did not close the panel";
    ASSERT_TRUE(click("click", icon.center()));
    EXPECT_TRUE(covered(grabUntil(QStringLiteral("tray-click-2.png"), covered)))
        << "a second click on the tray icon did not open the panel";
}

// The right button on the icon opens its menu at the pointer (left of it at the screen's right edge).
TEST_F(TrayIconEndToEnd, TheMenuOpensOnTheRightButton) {
    ASSERT_NO_FATAL_FAILURE(startTrayer());
    ASSERT_NO_FATAL_FAILURE(startApp(sandbox_.env(x_.display())));
    const QRect area = trayArea();
    ASSERT_FALSE(area.isEmpty());
    const QImage screen = grabUntil(QStringLiteral("tray-menu-before.png"),
                                    [&](const QImage& s) { return petMiddle(s, area).has_value(); });
    const std::optional<QPoint> icon = petMiddle(screen, area);
    ASSERT_TRUE(icon) << "no pet in the tray";
    // Below the tray and left of the pointer: the menu covers it, the icon's tooltip (just under the pointer)
    // does not.
    const QPoint belowTray(icon->x() - 80, 28);
    ASSERT_EQ(screen.pixelColor(belowTray), QColor(Qt::black));
    ASSERT_TRUE(click("right-click", *icon));
    const auto menuOpen = [&](const QImage& s) { return s.pixelColor(belowTray) != QColor(Qt::black); };
    EXPECT_TRUE(menuOpen(grabUntil(QStringLiteral("tray-menu.png"), menuOpen)))
        << "no menu under the pointer after the right button";
}

// A tray that goes away takes the icon with it (nothing is left on the desktop), and a tray that starts later
// gets the icon again, animated as before.
TEST_F(TrayIconEndToEnd, TheIconComesBackWithANewTray) {
    ASSERT_NO_FATAL_FAILURE(startTrayer());
    ASSERT_NO_FATAL_FAILURE(startApp(sandbox_.env(x_.display())));
    const QRect area = trayArea();
    ASSERT_FALSE(area.isEmpty());
    const auto petThere = [&](const QImage& screen) { return petPixels(screen, area) >= 20; };
    ASSERT_TRUE(petThere(grabUntil(QStringLiteral("tray-before.png"), petThere))) << "no pet in the tray";

    // The server hands the icon of a dead tray back to the desktop where it stood.
    stopTrayer();
    const QImage gone = grabUntil(QStringLiteral("tray-gone.png"),
                                  [&](const QImage& screen) { return petPixels(screen, area) == 0; });
    EXPECT_EQ(petPixels(gone, area), 0) << "the icon was left on the desktop";
    // Longer than the program trusts its last look for a tray host.
    QThread::msleep(2500);

    ASSERT_NO_FATAL_FAILURE(startTrayer());
    const QImage back = grabUntil(QStringLiteral("tray-after.png"), petThere);
    ASSERT_TRUE(petThere(back)) << "the icon did not come back to the new tray";
    EXPECT_TRUE(animates(back, area, QStringLiteral("tray-after-later.png")))
        << "the icon stands still in the new tray";
}

// Started before any tray: the first tray gets the pet's frames, turning, not the still picture the icon
// held while there was none.
TEST_F(TrayIconEndToEnd, ATrayThatComesAfterTheProgramGetsTheAnimatedPet) {
    ASSERT_NO_FATAL_FAILURE(startApp(sandbox_.env(x_.display())));  // up, and it found no tray
    ASSERT_NO_FATAL_FAILURE(startTrayer());
    const QRect area = trayArea();
    ASSERT_FALSE(area.isEmpty());
    const auto petThere = [&](const QImage& screen) { return petPixels(screen, area) >= 20; };
    const QImage shown = grabUntil(QStringLiteral("late-tray.png"), petThere);
    ASSERT_TRUE(petThere(shown)) << "no pet in the tray";
    EXPECT_TRUE(animates(shown, area, QStringLiteral("late-tray-later.png"))) << "the icon stands still";
}

// A tray that blends its icons names a 32-bit visual for them: the icon is made in it and shows the pet.
TEST_F(TrayIconEndToEnd, TheIconShowsInATrayThatBlendsItsIcons) {
    Child tray;
    ASSERT_TRUE(tray.start(QStringLiteral(BLENDING_TRAY), {}, sandbox_.env(x_.display())));
    Child wait;
    ASSERT_TRUE(wait.start(QStringLiteral(SCREEN_PROBE),
                           {QStringLiteral("wait-tray"), QString::number(kStartMs)},
                           sandbox_.env(x_.display())));
    ASSERT_TRUE(wait.waitForExit(kStartMs + 5000) && wait.process().exitCode() == 0)
        << wait.output().toStdString() << tray.output().toStdString();

    ASSERT_NO_FATAL_FAILURE(startApp(sandbox_.env(x_.display())));
    const QRect area = trayArea();
    ASSERT_FALSE(area.isEmpty());
    const QRect cell(area.right() - 23, 0, 24, 24);
    const auto petThere = [&](const QImage& screen) { return petPixels(screen, cell) >= 20; };
    EXPECT_TRUE(petThere(grabUntil(QStringLiteral("blending-tray.png"), petThere)))
        << app_.output().toStdString();
}

}  // namespace
