// The real `orvik` binary with its panel open under a tray on a virtual X display: a press on the panel's
// gear, played through XTEST as a user's, opens the settings window, found on the display by its title. Every
// wait is bounded; children are killed when the test ends. Without Xvfb the test is skipped.

#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>
#include <iostream>
#include <optional>

#include "Harness.h"

namespace {

using namespace orvik::e2e;

const QString kSettingsTitle = QStringLiteral("Orvik 设置");

}  // namespace

TEST(SettingsEndToEnd, TheGearOfThePanelOpensTheSettingsWindow) {
    Sandbox sandbox;
    XServer x;
    if (const QString why = x.start(sandbox); !why.isEmpty()) {
        GTEST_SKIP() << "no virtual display: " << why.toStdString();
    }
    TrayHost tray;
    if (const QString why = tray.start(sandbox, x.display()); !why.isEmpty()) {
        FAIL() << why.toStdString();
    }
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
