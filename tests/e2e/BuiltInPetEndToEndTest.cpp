// The built-in pet on a virtual X display without a compositing manager, as on i3, Openbox or XFCE with
// compositing off: the window is cut to the pet, so the desktop shows around it, and a click beside it
// reaches the desktop. With a tray host: a tap, an agent's Stop hook and a waiting approval each play their
// animation. Screenshots are kept among the build's test artifacts. Without Xvfb the tests are skipped.

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <iostream>

#include "Harness.h"
#include "PetPlaces.h"

namespace {

using namespace orvik::e2e;

// Screenshots `name` until one shows a pixel of the panel that `seen` accepts (the animations are short, so
// the first picture may come after the end), at most five times; the last is kept either way.
void grabShowing(const Sandbox& sandbox, const QString& display, const QString& name, const QRect& panel,
                 const std::function<bool(const QColor&)>& seen) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QImage screen(grabScreen(sandbox, display, name));
        for (int yy = panel.top(); yy <= panel.bottom(); yy += 2) {
            for (int xx = panel.left(); xx <= panel.right(); xx += 2) {
                if (seen(screen.pixelColor(xx, yy))) {
                    return;
                }
            }
        }
    }
    std::cout << name.toStdString() << ": the animation ended before a picture caught it\n";
}

bool startPet(Child& app, const Sandbox& sandbox, const QString& display) {
    QProcessEnvironment env = sandbox.env(display);
    env.insert("ORVIK_SHOW_PET", "1");
    env.insert("ORVIK_DEBUG", "1");
    return app.start(QStringLiteral(ORVIK_BINARY), {}, env) &&
           !app.waitForLine("[DESKPET] shown at ", kLineMs).isEmpty();
}

}  // namespace

TEST(BuiltInPetEndToEnd, WithoutACompositorTheDesktopShowsAroundThePet) {
    Sandbox sandbox;
    ORVIK_START_DISPLAY(sandbox, x);
    const QProcessEnvironment env = sandbox.env(x.display());
    Child app;
    ASSERT_TRUE(startPet(app, sandbox, x.display())) << app.output().toStdString();
    const auto pet = placed(env);
    ASSERT_TRUE(pet);
    app.waitUntil([](const QByteArray&) { return false; }, 600);  // a few frames drawn

    // The desktop painted while the program holds the display open (the server resets the root when its last
    // client goes).
    ASSERT_TRUE(pointerProbe({"root-color", kDesktop.name().mid(1)}, env));
    const QString shot = grabScreen(sandbox, x.display(), "builtin-pet-no-compositor.png");
    const QImage screen(shot);
    ASSERT_FALSE(screen.isNull());
    ASSERT_EQ(screen.pixelColor(5, 5), kDesktop) << "the desktop was not painted; see " << shot.toStdString();
    std::cout << "screenshot: " << shot.toStdString() << "\n";
    // Around the pet the desktop's colour, not a black box; on the pet, the pet.
    EXPECT_EQ(screen.pixelColor(pet->panel.topLeft() + QPoint(3, 3)), kDesktop)
        << "see " << shot.toStdString();
    EXPECT_EQ(screen.pixelColor(pet->besideThePet), kDesktop) << "see " << shot.toStdString();
    EXPECT_NE(screen.pixelColor(pet->onThePet), kDesktop);
    int black = 0;
    int drawn = 0;
    for (int yy = pet->panel.top(); yy <= pet->panel.bottom(); yy += 2) {
        for (int xx = pet->panel.left(); xx <= pet->panel.right(); xx += 2) {
            const QColor c = screen.pixelColor(xx, yy);
            black += c.red() + c.green() + c.blue() < 24 ? 1 : 0;
            drawn += c != kDesktop ? 1 : 0;
        }
    }
    EXPECT_LT(black, 50) << "black where the window is see-through; see " << shot.toStdString();
    EXPECT_GT(drawn, 1500) << "no pet drawn; see " << shot.toStdString();

    // Each new picture comes with a new shape, which uncovers pixels; the server paints them from the picture
    // it holds, without an exposure that would wake the program for every picture (16 a second).
    const auto exposures = pointerProbe({"exposures", kPetTitle, "1500"}, env);
    ASSERT_TRUE(exposures);
    EXPECT_LE(exposures->toInt(), 2);

    // A click beside the pet goes to the desktop and does nothing to the pet; one on the pet is a tap.
    const auto beside = pointerProbe(
        {"click-through", QString::number(pet->besideThePet.x()), QString::number(pet->besideThePet.y())},
        env);
    ASSERT_TRUE(beside);
    EXPECT_EQ(*beside, "desktop");
    const auto on = pointerProbe(
        {"click-through", QString::number(pet->onThePet.x()), QString::number(pet->onThePet.y())}, env);
    ASSERT_TRUE(on);
    EXPECT_EQ(*on, "window");
    EXPECT_TRUE(app.waitFor("[DESKPET] played petted", kLineMs)) << app.output().toStdString();
    EXPECT_EQ(app.output().count("[DESKPET] played petted"), 1) << "only the click on the pet tapped it";
}

TEST(BuiltInPetEndToEnd, TapStopHookAndWaitingApprovalPlayTheirAnimations) {
    Sandbox sandbox;
    ORVIK_START_DISPLAY(sandbox, x);
    ORVIK_START_TRAY_HOST(sandbox, x, tray);
    // With hook.sh in place, the program writes both scripts of this build when it starts.
    sandbox.write(QStringLiteral(".orvik/hook.sh"), "#!/bin/sh\n");
    const QProcessEnvironment env = sandbox.env(x.display());
    Child app;
    ASSERT_TRUE(startPet(app, sandbox, x.display())) << app.output().toStdString();
    const auto pet = placed(env);
    ASSERT_TRUE(pet);

    // A tap plays "petted".
    ASSERT_TRUE(
        pointerProbe({"click", QString::number(pet->onThePet.x()), QString::number(pet->onThePet.y())}, env));
    ASSERT_TRUE(app.waitFor("[DESKPET] played petted", kLineMs)) << app.output().toStdString();
    grabShowing(sandbox, x.display(), "builtin-pet-tap.png", pet->panel, [](const QColor& c) {
        return c.red() > 230 && c.green() < 150 && c.blue() > 120 && c.blue() < 200;  // a pink heart
    });

    // An agent's Stop hook, through the real hook script, plays "celebrate".
    {
        Child hook(QProcess::SeparateChannels);
        ASSERT_TRUE(hook.start("/bin/sh", {sandbox.home() + "/.orvik/hook.sh", "claude"}, env));
        hook.process().write(R"({"hook_event_name":"Stop","session_id":"e2e"})");
        hook.process().closeWriteChannel();
        ASSERT_TRUE(hook.finish(kLineMs)) << hook.errors().toStdString();
    }
    ASSERT_TRUE(app.waitFor("[DESKPET] played celebrate", kLineMs)) << app.output().toStdString();
    grabShowing(sandbox, x.display(), "builtin-pet-stop.png", pet->panel, [](const QColor& c) {
        return c.red() > 200 && c.green() > 235 && c.blue() > 245 && c.red() < 250;  // the spouted water
    });

    // A tool call waiting for approval plays "alert".
    Child guard(QProcess::SeparateChannels);
    ASSERT_TRUE(guard.start("/bin/sh", {sandbox.home() + "/.orvik/perm.sh"}, env));
    guard.process().write(
        QJsonDocument(QJsonObject{{"tool_name", "Bash"}, {"tool_input", QJsonObject{{"command", "ls"}}}})
            .toJson(QJsonDocument::Compact));
    guard.process().waitForBytesWritten(kStartMs);
    guard.process().closeWriteChannel();
    ASSERT_TRUE(app.waitFor("[DESKPET] played alert", kLineMs)) << app.output().toStdString();
    grabShowing(sandbox, x.display(), "builtin-pet-approval.png", pet->panel, [](const QColor& c) {
        return c.red() > 220 && c.green() > 130 && c.green() < 200 && c.blue() < 100;  // the orange badge
    });
}
