// The real `orvik` binary under Xvfb with a tray, its desktop pet shown: while the panel
// that a click on the tray icon opened is up, a click on the pet closes the panel and pets the pet, a drag of
// the pet closes it and carries the pet along, and a click on the tray icon only closes it. Every wait is
// bounded; children are killed when the test ends.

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

}  // namespace

TEST(ClickPastThePanelEndToEnd, AClickOnThePetReachesItAndOneOnTheTrayIconOnlyClosesThePanel) {
    Sandbox sandbox;
    ORVIK_START_DISPLAY(sandbox, x);
    ORVIK_START_TRAY_HOST(sandbox, x, tray);
    const QProcessEnvironment env = sandbox.env(x.display());
    // The pet stays where it is put: no stroll of its own moves it under the clicks.
    sandbox.write(QStringLiteral(".config/orvik/defaults.json"),
                  "{\"" + orvik::SettingKeys::behaviorMode.name.toUtf8() + "\": \"rest\"}");
    QProcessEnvironment appEnv = env;
    appEnv.insert("ORVIK_SHOW_PET", "1");
    appEnv.insert("ORVIK_DEBUG", "1");
    Child app;
    ASSERT_TRUE(app.start(ORVIK_BINARY, {}, appEnv));
    ASSERT_FALSE(app.waitForLine("[DESKPET] shown at ", kLineMs).isEmpty()) << app.output().toStdString();
    const auto pet = placed(env);
    ASSERT_TRUE(pet);
    QPoint icon;
    {
        const QImage screen = grabUntil(sandbox, x.display(), "tray.png",
                                        [](const QImage& shot) { return trayIcon(shot).has_value(); });
        const auto found = trayIcon(screen);
        ASSERT_TRUE(found) << "no pet in the tray";
        icon = *found;
    }
    // The panel hangs below the icon, over the black desktop.
    const QPoint belowIcon(std::max(icon.x() - 20, 0), icon.y() + 40);
    const auto covered = [&](const QImage& screen) {
        return screen.pixelColor(belowIcon) != QColor(Qt::black);
    };
    const auto bare = [&](const QImage& screen) { return !covered(screen); };
    const auto click = [&](const QPoint& at) {
        return pointerProbe({"click", QString::number(at.x()), QString::number(at.y())}, env).has_value();
    };
    const auto openPanel = [&](const QString& name) {
        ASSERT_TRUE(click(icon));
        ASSERT_TRUE(covered(grabUntil(sandbox, x.display(), name, covered)))
            << "the tray icon opened no panel";
    };
    const auto petted = [&] { return app.output().count("[DESKPET] played petted"); };

    // A click on the pet: the panel closes and the pet is petted.
    ASSERT_NO_FATAL_FAILURE(openPanel("panel-open.png"));
    const qsizetype pettedBefore = petted();
    ASSERT_TRUE(click(pet->onThePet));
    EXPECT_TRUE(bare(grabUntil(sandbox, x.display(), "pet-clicked.png", bare))) << "the panel stayed open";
    EXPECT_TRUE(app.waitUntil([&](const QByteArray&) { return petted() > pettedBefore; }, kLineMs))
        << "the click on the pet only closed the panel";

    // A drag of the pet: the panel closes and the pet goes where it was let go.
    ASSERT_NO_FATAL_FAILURE(openPanel("panel-open-again.png"));
    QStringList drag{"drag", QString::number(pet->onThePet.x()), QString::number(pet->onThePet.y()), "12"};
    for (int i = 0; i < 60; ++i) {
        drag << "-5,0";  // slow enough to put the pet down, not throw it
    }
    ASSERT_TRUE(pointerProbe(drag, env));
    const auto dropped = pointerProbe({"settle", kPetTitle, "300", QString::number(kStartMs)}, env);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(parseRect(*dropped), pet->panel.translated(-300, 0)) << dropped->toStdString();
    EXPECT_TRUE(bare(grabUntil(sandbox, x.display(), "pet-dragged.png", bare)));

    // A click on the tray icon while the panel is up closes it, and it stays closed.
    ASSERT_NO_FATAL_FAILURE(openPanel("panel-open-third.png"));
    ASSERT_TRUE(click(icon));
    EXPECT_TRUE(bare(grabUntil(sandbox, x.display(), "icon-clicked.png", bare))) << "the panel stayed open";
    QThread::msleep(1500);
    const QString after = grabScreen(sandbox, x.display(), "icon-clicked-later.png");
    EXPECT_TRUE(bare(QImage(after))) << "the panel opened again; see " << after.toStdString();
    std::cout << "screenshots: " << artifactDir().toStdString() << "\n";
    EXPECT_EQ(app.process().state(), QProcess::Running);
}
