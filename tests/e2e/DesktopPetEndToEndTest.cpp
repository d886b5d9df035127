// The real `orvik` binary with ORVIK_SHOW_PET=1 on a virtual X display: the desktop pet appears at its place,
// on every workspace, with the start-up line in its bubble, a synthetic drag moves it and a synthetic throw
// lands it on the floor. Every wait is bounded; children are killed when the test ends. Without Xvfb the test
// is skipped.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <iostream>
#include <optional>

#include "Harness.h"
#include "PetPlaces.h"

namespace {

using namespace orvik::e2e;

constexpr int kScreenW = 1280;  // the harness's virtual screen
constexpr int kScreenH = 800;

QString rectText(const QRect& r) {
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool dark(const QColor& c) {
    return c.red() + c.green() + c.blue() < 300;
}

// The pet's view (280 points) sits 8 points above the bottom of the 410-point panel.
int petTopIn(const QRect& panel) {
    return panel.y() + 410 - 8 - 280;
}

// Pixels of the pet's picture that are not the (black) desktop, sampled every second one.
int petPixels(const QImage& picture, const QRect& panel) {
    int count = 0;
    for (int yy = petTopIn(panel); yy < panel.bottom(); yy += 2) {
        for (int xx = panel.x(); xx < panel.right(); xx += 2) {
            count += picture.pixelColor(xx, yy) != QColor(Qt::black) ? 1 : 0;
        }
    }
    return count;
}

}  // namespace

// The program with its desktop pet shown on a display of the test's own.
class DesktopPetEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = x.start(sandbox); !why.isEmpty()) {
            GTEST_SKIP() << "no virtual display: " << why.toStdString();
        }
        env = sandbox.env(x.display());
    }

    // Starts the program with `extra` in its environment; the line that says where the pet was shown, or
    // empty (a failure reported with the program's output) when it never came.
    QString startPet(const QStringList& extra = {}) {
        QProcessEnvironment appEnv = env;
        appEnv.insert("ORVIK_SHOW_PET", "1");
        appEnv.insert("ORVIK_DEBUG", "1");
        for (const QString& variable : extra) {
            appEnv.insert(variable.section('=', 0, 0), variable.section('=', 1));
        }
        if (!app.start(ORVIK_BINARY, {}, appEnv)) {
            ADD_FAILURE() << "the program did not start";
            return {};
        }
        const QString shown = app.waitForLine("[DESKPET] shown at ", kLineMs);
        if (shown.isEmpty()) {
            ADD_FAILURE() << "the pet was not shown: " << app.output().toStdString();
        }
        return shown;
    }

    Sandbox sandbox;
    XServer x;
    QProcessEnvironment env;
    Child app;
};

TEST_F(DesktopPetEndToEnd, ShownAtItsPlaceDraggedAndThrownToTheFloor) {
    const QString shown = startPet();
    ASSERT_FALSE(shown.isEmpty());
    // 16 points from the right edge and 70 above the bottom, in the y-up frame of the log line.
    EXPECT_TRUE(shown.contains("[DESKPET] shown at (952.0, 70.0, 312.0, 410.0) win=")) << shown.toStdString();

    const auto probe = [&](const QStringList& arguments) { return pointerProbe(arguments, env); };
    const auto placed = probe({"settle", kPetTitle, "300", QString::number(kStartMs)});
    ASSERT_TRUE(placed);
    const QRect start = parseRect(*placed);
    ASSERT_EQ(start, QRect(952, kScreenH - 70 - 410, 312, 410)) << rectText(start).toStdString();
    // On every workspace: the all-desktops number and the sticky state, there from the first map.
    const auto workspaces = probe({"workspaces", kPetTitle, QString::number(kStartMs)});
    ASSERT_TRUE(workspaces);
    EXPECT_EQ(workspaces->toStdString(), "ffffffff sticky");

    // The picture: the start-up line in a light bubble with dark text above the pet; kept for people to look
    // at.
    const QString artifacts = artifactDir();
    const QString shot = artifacts + "/desktop-pet.png";
    QFile::remove(shot);
    {
        Child grab(QProcess::SeparateChannels);
        ASSERT_TRUE(grab.start(SCREEN_PROBE, {"grab", shot}, env));
        ASSERT_TRUE(grab.finish(kLineMs)) << grab.errors().toStdString();
    }
    const QImage screen(shot);
    ASSERT_FALSE(screen.isNull());
    std::cout << "screenshot: " << shot.toStdString() << "\n";
    const int petTop = petTopIn(start);
    // Inside the card: its lower padding is light, the two lines of text above it hold dark strokes.
    const QRect padding(start.x() + 50, petTop - 8, 212, 4);
    int lightPixels = 0;
    for (int yy = padding.top(); yy <= padding.bottom(); ++yy) {
        for (int xx = padding.left(); xx <= padding.right(); ++xx) {
            lightPixels += light(screen.pixelColor(xx, yy)) ? 1 : 0;
        }
    }
    EXPECT_GT(lightPixels, padding.width() * padding.height() * 9 / 10)
        << "no bubble above the pet; see " << shot.toStdString();
    int textPixels = 0;
    for (int yy = petTop - 44; yy < petTop - 12; ++yy) {
        for (int xx = start.x() + 60; xx < start.x() + 250; ++xx) {
            textPixels += dark(screen.pixelColor(xx, yy)) ? 1 : 0;
        }
    }
    EXPECT_GT(textPixels, 100) << "no text in the bubble; see " << shot.toStdString();
    EXPECT_GT(petPixels(screen, start), 1000) << "no pet drawn; see " << shot.toStdString();

    // A slow drag carries the pet along and leaves it where it was let go.
    const QPoint grip(start.x() + 156, petTop + 140);
    QStringList drag{"drag", QString::number(grip.x()), QString::number(grip.y()), "12"};
    for (int i = 0; i < 40; ++i) {
        drag << "-5,-2";
    }
    ASSERT_TRUE(probe(drag));
    const auto dropped = probe({"settle", kPetTitle, "300", QString::number(kStartMs)});
    ASSERT_TRUE(dropped);
    EXPECT_EQ(parseRect(*dropped), start.translated(-200, -80)) << dropped->toStdString();

    // A flick upwards throws it; it falls back, bounces and comes to rest on the floor of the screen.
    const QRect before = parseRect(*dropped);
    const QPoint grip2(before.x() + 156, before.y() + 410 - 8 - 140);
    ASSERT_TRUE(probe({"drag", QString::number(grip2.x()), QString::number(grip2.y()), "10", "10,-10",
                       "20,-20", "25,-25", "25,-25"}));
    const auto landed = probe({"settle", kPetTitle, "800", QString::number(kLineMs)});
    ASSERT_TRUE(landed);
    const QRect rest = parseRect(*landed);
    EXPECT_EQ(rest.bottom() + 1, kScreenH) << rectText(rest).toStdString();
    EXPECT_GE(rest.left(), 0);
    EXPECT_LE(rest.right() + 1, kScreenW);
    EXPECT_NE(rest.topLeft(), before.topLeft());

    // The pet's picture went along with its window.
    const QString landedShot = artifacts + "/desktop-pet-landed.png";
    Child grab(QProcess::SeparateChannels);
    ASSERT_TRUE(grab.start(SCREEN_PROBE, {"grab", landedShot}, env));
    ASSERT_TRUE(grab.finish(kLineMs)) << grab.errors().toStdString();
    EXPECT_GT(petPixels(QImage(landedShot), rest), 1000) << "no pet drawn; see " << landedShot.toStdString();
}

// The pictures go through shared memory where the server reads ours; with the toolkit's switch for servers
// whose shared memory misbehaves they go through the socket, and the pet is drawn all the same.
TEST_F(DesktopPetEndToEnd, ThePetIsDrawnWithoutSharedMemoryToo) {
    ASSERT_FALSE(startPet({"QT_X11_NO_MITSHM=1"}).isEmpty());
    const auto placed = pointerProbe({"settle", kPetTitle, "300", QString::number(kStartMs)}, env);
    ASSERT_TRUE(placed);
    const QString shot = artifactDir() + "/desktop-pet-socket.png";
    QFile::remove(shot);
    Child grab(QProcess::SeparateChannels);
    ASSERT_TRUE(grab.start(SCREEN_PROBE, {"grab", shot}, env));
    ASSERT_TRUE(grab.finish(kLineMs)) << grab.errors().toStdString();
    EXPECT_GT(petPixels(QImage(shot), parseRect(*placed)), 1000)
        << "no pet drawn; see " << shot.toStdString();
}
