// The real `orvik` binary with its panel open under a tray on a virtual X display: a press on the panel's
// gear, played through XTEST as a user's, opens the settings window, found on the display by its title; under
// a window manager, the gear brings the open window back from under another one and the first click in it
// lands. Every wait is bounded; children are killed when the test ends. Without Xvfb the tests are skipped.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QImage>
#include <QRegularExpression>
#include <QThread>
#include <iostream>
#include <optional>

#include "Harness.h"

namespace {

using namespace orvik::e2e;

const QString kSettingsTitle = QStringLiteral("Orvik 设置");

// How many pixels of `area`, sampled every second one, are `colour`.
int pixelsOf(const QImage& screen, const QRect& area, const QColor& colour) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            count += screen.pixelColor(x, y) == colour ? 1 : 0;
        }
    }
    return count;
}

}  // namespace

TEST(SettingsEndToEnd, TheGearOfThePanelOpensTheSettingsWindow) {
    Sandbox sandbox;
    ORVIK_START_DISPLAY(sandbox, x);
    ORVIK_START_TRAY_HOST(sandbox, x, tray);
    const QProcessEnvironment env = sandbox.env(x.display());

    QProcessEnvironment appEnv = env;
    appEnv.insert(QStringLiteral("ORVIK_SHOW_PANEL"), QStringLiteral("1"));
    appEnv.insert(QStringLiteral("ORVIK_DEBUG"), QStringLiteral("1"));
    Child app;
    ASSERT_TRUE(app.start(QStringLiteral(ORVIK_BINARY), {}, appEnv));
    const QString line = app.waitForLine("[SHOWPANEL] gear=", kLineMs);
    const QRectF gear = parsePlace(line, QStringLiteral("gear"));
    ASSERT_FALSE(gear.isEmpty()) << line.toStdString();
    const QPoint press = gear.center().toPoint();

    const auto probe = [&](const QStringList& arguments) { return pointerProbe(arguments, env); };
    // Nothing is open before the press.
    EXPECT_FALSE(probe({QStringLiteral("window"), kSettingsTitle, QStringLiteral("200")}));

    // A press and release on the gear, as a click. The panel may still be mapping when its line comes: a
    // press that found no panel yet is played once more.
    std::optional<QString> opened;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        ASSERT_TRUE(probe({QStringLiteral("drag"), QString::number(press.x()), QString::number(press.y()),
                           QStringLiteral("60")}));
        opened =
            probe({QStringLiteral("settle"), kSettingsTitle, QStringLiteral("300"), QStringLiteral("5000")});
    }
    ASSERT_TRUE(opened) << "no window named " << kSettingsTitle.toStdString()
                        << " after pressing the gear at (" << press.x() << ", " << press.y()
                        << "): " << app.output().toStdString();
    const QRect window = parseRect(*opened);
    EXPECT_EQ(window.size(), QSize(760, 540)) << opened->toStdString();
    // Centred on the 1280 x 800 screen.
    EXPECT_NEAR(window.center().x(), 640, 2) << opened->toStdString();
    EXPECT_NEAR(window.center().y(), 400, 2) << opened->toStdString();

    // The picture, kept for people to look at: the settings window over the panel.
    const QString shot = grabScreen(sandbox, x.display(), QStringLiteral("settings-window.png"));
    ASSERT_FALSE(shot.isEmpty());
    const QImage screen(shot);
    ASSERT_FALSE(screen.isNull()) << shot.toStdString();
    EXPECT_NE(screen.pixelColor(window.center()), QColor(Qt::black)) << shot.toStdString();
    std::cout << "screenshot: " << shot.toStdString() << "\n";
}

// The gear of the panel that opened from the tray icon brings the settings window back from under another
// program's window, and the first click in it lands: the section clicked in the sidebar shows. It needs a
// window manager (with none, nothing stacks or focuses windows and every click reaches its window).
TEST(SettingsEndToEnd, TheFirstClickInTheWindowTheGearBroughtBackLands) {
    Sandbox sandbox;
    ORVIK_START_DISPLAY(sandbox, x);
    WindowManager wm;
    if (const QString why = wm.start(sandbox, x.display()); !why.isEmpty()) {
        FAIL() << why.toStdString();
    }
    ORVIK_START_TRAY_HOST(sandbox, x, tray);
    const QProcessEnvironment env = sandbox.env(x.display());
    const auto xdotool = [&](const QStringList& arguments) {
        return runTool(QStringLiteral("xdotool"), arguments, env).has_value();
    };
    const auto clickAt = [&](QPoint at) {
        return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                        QStringLiteral("click"), QStringLiteral("1")});
    };

    // Where the tray icon is and where the gear of the panel under it: the program reports both when it opens
    // its panel by itself, and the panel that a click on the icon opens hangs at the same place. That panel
    // stays until it is toggled, though, while the icon's own closes on a click elsewhere: this run only
    // measures.
    QRect icon;
    QPoint gear;
    {
        QProcessEnvironment measureEnv = env;
        measureEnv.insert(QStringLiteral("ORVIK_SHOW_PANEL"), QStringLiteral("1"));
        measureEnv.insert(QStringLiteral("ORVIK_DEBUG"), QStringLiteral("1"));
        Child measure;
        ASSERT_TRUE(measure.start(QStringLiteral(ORVIK_BINARY), {}, measureEnv));
        static const QRegularExpression button(
            QStringLiteral(R"(btnWin=\(([-\d.]+), ([-\d.]+), ([-\d.]+), ([-\d.]+)\)$)"));
        const auto shown = button.match(measure.waitForLine("[SHOWPANEL] shown=", kLineMs));
        ASSERT_TRUE(shown.hasMatch()) << measure.output().toStdString();
        icon = QRect(int(shown.captured(1).toDouble()), int(shown.captured(2).toDouble()),
                     int(shown.captured(3).toDouble()), int(shown.captured(4).toDouble()));
        const QRectF place =
            parsePlace(measure.waitForLine("[SHOWPANEL] gear=", kLineMs), QStringLiteral("gear"));
        ASSERT_FALSE(icon.isEmpty() || place.isEmpty()) << measure.output().toStdString();
        gear = place.center().toPoint();
    }

    Child app;
    ASSERT_TRUE(app.start(QStringLiteral(ORVIK_BINARY), {}, env));
    ASSERT_FALSE(app.waitForLine("[APP] started", kLineMs).isEmpty()) << app.output().toStdString();
    // A click on the icon opens the panel (once the icon has docked: a click that opened none is played
    // again), a click on its gear the settings window.
    const auto pressGear = [&] {
        bool opened = false;
        for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
            opened =
                clickAt(icon.center()) && visibleWindow(QStringLiteral("Orvik panel"), env, 2000).has_value();
        }
        return opened && clickAt(gear);
    };

    ASSERT_TRUE(pressGear()) << "no panel opened from the tray icon at (" << icon.center().x() << ", "
                             << icon.center().y() << "): " << app.output().toStdString();
    const auto settings = visibleWindow(kSettingsTitle, env, kLineMs);
    ASSERT_TRUE(settings) << app.output().toStdString();
    const QRect window = windowRect(*settings, env);
    ASSERT_EQ(window.size(), QSize(760, 540));
    // The detail pane, right of the sidebar.
    const QRect detail(window.left() + 240, window.top() + 20, 420, window.height() - 40);

    // Another program's window over it, where the user goes on working.
    const QColor coverColour(0x30, 0x70, 0xb0);
    Child cover;
    const QRect over = window.adjusted(-60, -60, 60, 60);
    ASSERT_TRUE(cover.start(
        QStringLiteral(SCREEN_PROBE),
        {QStringLiteral("window"), QStringLiteral("Other program"), QString::number(over.x()),
         QString::number(over.y()), QString::number(over.width()), QString::number(over.height())},
        env));
    const auto other = visibleWindow(QStringLiteral("Other program"), env, kLineMs);
    ASSERT_TRUE(other) << cover.output().toStdString();
    ASSERT_TRUE(
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), *other, QStringLiteral("20"),
                 QStringLiteral("20"), QStringLiteral("click"), QStringLiteral("1")}));
    const int samples = (detail.width() / 2) * (detail.height() / 2);
    const auto covered = [&](const QImage& screen) {
        return pixelsOf(screen, detail, coverColour) == samples;
    };
    ASSERT_TRUE(covered(grabUntil(sandbox, x.display(), QStringLiteral("settings-covered.png"), covered)))
        << "the other window does not cover the settings window";

    // The gear brings the settings window back in front, painted whole.
    ASSERT_TRUE(pressGear()) << app.output().toStdString();
    const auto inFront = [&](const QImage& screen) { return pixelsOf(screen, detail, coverColour) == 0; };
    const QImage before = grabUntil(sandbox, x.display(), QStringLiteral("settings-in-front.png"), inFront);
    ASSERT_TRUE(inFront(before)) << "the gear did not bring the settings window to the front";

    // The first click in it, on a section further down the sidebar, shows that section.
    ASSERT_TRUE(
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), *settings, QStringLiteral("60"),
                 QStringLiteral("120"), QStringLiteral("click"), QStringLiteral("1")}));
    const auto changed = [&](const QImage& screen) { return differingPixels(before, screen, detail) > 200; };
    const QImage after = grabUntil(sandbox, x.display(), QStringLiteral("settings-first-click.png"), changed);
    EXPECT_TRUE(changed(after)) << "the first click in the settings window did not change the section (see "
                                << artifactDir().toStdString() << ")";

    // With the panel that the tray icon opened up, a click on another section of the sidebar closes the panel
    // and shows that section: it is not spent on closing the panel. The panel hangs at the right; the left of
    // the detail pane stays clear of it.
    bool opened = false;
    for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
        opened =
            clickAt(icon.center()) && visibleWindow(QStringLiteral("Orvik panel"), env, 2000).has_value();
    }
    ASSERT_TRUE(opened) << app.output().toStdString();
    const QRect clear(detail.left(), detail.top(), 240, detail.height());
    const QImage withPanel(grabScreen(sandbox, x.display(), QStringLiteral("settings-panel-open.png")));
    ASSERT_TRUE(
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), *settings, QStringLiteral("60"),
                 QStringLiteral("80"), QStringLiteral("click"), QStringLiteral("1")}));
    const auto changedAgain = [&](const QImage& screen) {
        return differingPixels(withPanel, screen, clear) > 200;
    };
    EXPECT_TRUE(changedAgain(
        grabUntil(sandbox, x.display(), QStringLiteral("settings-past-the-panel.png"), changedAgain)))
        << "the click on the sidebar only closed the panel (see " << artifactDir().toStdString() << ")";
}
