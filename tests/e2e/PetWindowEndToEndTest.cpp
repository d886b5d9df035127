// The desktop pet's window on a virtual X display, without a compositing manager and with one (xcompmgr): the
// speech bubble's card takes the pointer as the pet does while a click beside it reaches the desktop, and a
// compositing manager that starts or stops while the pet shows is followed at once, the desktop showing round
// the pet in each state. Screenshots are kept among the build's test artifacts. Without Xvfb the tests are
// skipped.

#include <gtest/gtest.h>

#include <QImage>
#include <QStandardPaths>
#include <functional>
#include <iostream>
#include <optional>

#include "Harness.h"
#include "PetPlaces.h"
#include "core/SettingKeys.h"

namespace {

using namespace orvik::e2e;

// A compositing manager on the display, stopped when it goes out of scope.
class Compositor {
public:
    // Empty once it holds the screen's compositing selection, else why it does not.
    QString start(const Sandbox& sandbox, const QString& display) {
        const QString xcompmgr = QStandardPaths::findExecutable(QStringLiteral("xcompmgr"));
        if (xcompmgr.isEmpty()) {
            return QStringLiteral("xcompmgr is not installed (scripts/install-deps.sh installs it)");
        }
        env_ = sandbox.env(display);
        child_.emplace();
        if (!child_->start(xcompmgr, {}, env_)) {
            return QStringLiteral("xcompmgr did not start: ") + child_->process().errorString();
        }
        if (!pointerProbe({QStringLiteral("compositing"), QStringLiteral("on"), QString::number(kStartMs)},
                          env_)) {
            return QStringLiteral("xcompmgr did not take the screen: ") + QString::fromUtf8(child_->output());
        }
        return {};
    }

    // Ends it as a crash or a desktop's switch would; true once the selection is free again.
    bool stop() {
        child_.reset();
        return pointerProbe({QStringLiteral("compositing"), QStringLiteral("off"), QString::number(kStartMs)},
                            env_)
            .has_value();
    }

private:
    std::optional<Child> child_;
    QProcessEnvironment env_;
};

// A display of the test's own with the pet shown on it, its desktop painted, a compositing manager started
// first where asked. The start-up line stays in the bubble for the longest dwell, and the pet rests where it
// stands.
struct Session {
    Sandbox sandbox;
    XServer x;
    QProcessEnvironment env;
    Compositor compositor;
    Child app;
    std::optional<PetOnScreen> pet;
};

// Fails (or skips without Xvfb) the running test when the pet does not show; the caller checks for that.
void showPet(Session& s, bool composited) {
    if (const QString why = s.x.start(s.sandbox); !why.isEmpty()) {
        GTEST_SKIP() << "no virtual display: " << why.toStdString();
    }
    s.env = s.sandbox.env(s.x.display());
    if (composited) {
        const QString why = s.compositor.start(s.sandbox, s.x.display());
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    }
    s.sandbox.write(QStringLiteral(".config/orvik/defaults.json"),
                    "{\"" + orvik::SettingKeys::bubbleDwell.name.toUtf8() + "\": 20, \"" +
                        orvik::SettingKeys::behaviorMode.name.toUtf8() + "\": \"rest\"}");
    QProcessEnvironment appEnv = s.env;
    appEnv.insert("ORVIK_SHOW_PET", "1");
    appEnv.insert("ORVIK_DEBUG", "1");
    ASSERT_TRUE(s.app.start(QStringLiteral(ORVIK_BINARY), {}, appEnv));
    ASSERT_FALSE(s.app.waitForLine("[DESKPET] shown at ", kLineMs).isEmpty()) << s.app.output().toStdString();
    s.pet = placed(s.env);
    ASSERT_TRUE(s.pet);
    // Painted while the program holds the display open (the server resets the root when its last client
    // goes); a compositing manager paints the desktop its own way.
    ASSERT_TRUE(pointerProbe({"root-color", kDesktop.name().mid(1)}, s.env));
}

// The top row of the bubble's card above `pet`: rows with light pixels, from its lower padding upwards.
std::optional<int> cardTop(const QImage& screen, const PetOnScreen& pet) {
    const auto lightRow = [&](int y) {
        for (int x = pet.panel.left() + 40; x < pet.panel.right() - 40; ++x) {
            if (light(screen.pixelColor(x, y))) {
                return true;
            }
        }
        return false;
    };
    if (!lightRow(pet.onTheCard.y())) {
        return std::nullopt;
    }
    int top = pet.onTheCard.y();
    while (top > pet.panel.top() && lightRow(top - 1)) {
        --top;
    }
    return top;
}

// What the desktop shows round the pet: its colour at the panel's corner and beside the pet, nothing black
// in the panel, and the pet itself.
struct Round {
    QColor desktop;
    QColor corner;
    QColor beside;
    QColor pet;
    int black = 0;

    bool desktopShows() const {
        return corner == desktop && beside == desktop && pet != desktop && black < 50;
    }
};

Round roundThePet(const QImage& screen, const PetOnScreen& pet) {
    Round round{screen.pixelColor(5, 5), screen.pixelColor(pet.panel.topLeft() + QPoint(3, 3)),
                screen.pixelColor(pet.besideThePet), screen.pixelColor(pet.onThePet)};
    for (int yy = pet.panel.top(); yy <= pet.panel.bottom(); yy += 2) {
        for (int xx = pet.panel.left(); xx <= pet.panel.right(); xx += 2) {
            const QColor c = screen.pixelColor(xx, yy);
            round.black += c.red() + c.green() + c.blue() < 24 ? 1 : 0;
        }
    }
    return round;
}

std::string text(const Round& r) {
    return "desktop " + r.desktop.name().toStdString() + ", corner " + r.corner.name().toStdString() +
           ", beside the pet " + r.beside.name().toStdString() + ", on the pet " +
           r.pet.name().toStdString() + ", black samples " + std::to_string(r.black);
}

}  // namespace

// A click on the bubble's card is a tap, a press-drag on it carries the pet and a right press opens the pet's
// menu; 20 points above the card the click reaches the desktop. Without a compositing manager and with one.
TEST(PetWindowEndToEnd, TheBubblesCardTakesThePointerAndBesideItTheDesktopDoes) {
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with xcompmgr" : "without a compositing manager");
        Session session;
        showPet(session, composited);
        if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) {
            return;
        }
        auto& [sandbox, x, env, compositor, app, pet] = session;

        // The start-up line's card, once it has come in.
        const QString name = composited ? "card-composited.png" : "card.png";
        std::optional<int> top;
        grabUntil(sandbox, x.display(), name, [&](const QImage& shot) {
            top = cardTop(shot, *pet);
            return top.has_value();
        });
        ASSERT_TRUE(top) << "no bubble above the pet; see the kept " << name.toStdString();
        const QPoint above(pet->onTheCard.x(), *top - 20);
        ASSERT_GT(above.y(), pet->panel.top()) << "the card reaches the panel's top";

        const auto clickThrough = [&](QPoint at) {
            return pointerProbe({"click-through", QString::number(at.x()), QString::number(at.y())}, env);
        };
        const auto beside = clickThrough(above);
        ASSERT_TRUE(beside);
        EXPECT_EQ(beside->toStdString(), "desktop") << "20 points above the card";

        // A right press on the card opens the pet's menu; Escape closes it.
        ASSERT_TRUE(pointerProbe(
            {"right-click", QString::number(pet->onTheCard.x()), QString::number(pet->onTheCard.y())}, env));
        const auto menu = pointerProbe({"popup", "shown", QString::number(kStartMs)}, env);
        EXPECT_TRUE(menu) << "no menu after a right press on the card";
        if (menu) {
            ASSERT_TRUE(pointerProbe({"key", "Escape"}, env));
            ASSERT_TRUE(pointerProbe({"popup", "gone", QString::number(kStartMs)}, env));
        }

        // A slow drag from the card carries the pet along and leaves it where it was let go.
        QStringList drag{"drag", QString::number(pet->onTheCard.x()), QString::number(pet->onTheCard.y()),
                         "12"};
        for (int i = 0; i < 40; ++i) {
            drag << "-5,-2";
        }
        ASSERT_TRUE(pointerProbe(drag, env));
        const auto dropped = pointerProbe({"settle", kPetTitle, "300", QString::number(kStartMs)}, env);
        ASSERT_TRUE(dropped);
        const QPoint moved = parseRect(*dropped).topLeft() - pet->panel.topLeft();
        EXPECT_TRUE(moved == QPoint(-200, -80)) << "the pet stands at " << dropped->toStdString();

        // A click on the card, wherever it went with the pet, is a tap (last: with no tray, a tap also opens
        // the panel, which would take the next click).
        const auto onCard = clickThrough(pet->onTheCard + moved);
        ASSERT_TRUE(onCard);
        EXPECT_EQ(onCard->toStdString(), "window") << "the click on the card went to the desktop";
        EXPECT_TRUE(app.waitFor("[DESKPET] played petted", kLineMs))
            << "no tap: " << app.output().toStdString();
    }
}

// Desktops switch compositing on and off at run time. The pet's window follows without being hidden: cut to
// the pet while nothing composites (no black box), whole and blended while a compositing manager runs (no
// cut-out), the desktop showing round the pet in each state. From either start.
TEST(PetWindowEndToEnd, TheWindowFollowsACompositorThatStartsAndStopsWhileThePetShows) {
    for (const bool startComposited : {false, true}) {
        SCOPED_TRACE(startComposited ? "shown with xcompmgr running" : "shown without a compositing manager");
        Session session;
        showPet(session, startComposited);
        if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) {
            return;
        }
        auto& [sandbox, x, env, compositor, app, pet] = session;

        bool composited = startComposited;
        for (int step = 0; step < 3; ++step) {
            if (step > 0) {
                composited = !composited;
                if (composited) {
                    const QString why = compositor.start(sandbox, x.display());
                    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
                } else {
                    ASSERT_TRUE(compositor.stop()) << "the compositing manager's selection stayed taken";
                }
            }
            const std::string state = composited ? "composited" : "not composited";
            SCOPED_TRACE(state + " (step " + std::to_string(step) + ")");
            const QString name = QStringLiteral("pet-%1-%2.png")
                                     .arg(startComposited ? "from-composited" : "from-plain")
                                     .arg(step);
            const QImage screen = grabUntil(sandbox, x.display(), name, [&](const QImage& shot) {
                return roundThePet(shot, *pet).desktopShows();
            });
            const Round round = roundThePet(screen, *pet);
            EXPECT_TRUE(round.desktopShows()) << text(round) << "; see the kept " << name.toStdString();
            EXPECT_NE(round.desktop, QColor(Qt::black))
                << "the desktop is black: nothing tells it from a box";
            const auto shape = pointerProbe({"shaped", kPetTitle}, env);
            ASSERT_TRUE(shape);
            EXPECT_EQ(shape->toStdString(), composited ? "whole" : "cut");
        }
        EXPECT_EQ(app.output().count("[DESKPET] shown at "), 1) << "the pet was hidden and shown anew";
    }
}
