// What one new picture of the desktop pet costs inside the program, offscreen and on a machine's load alone:
// the scene's step, the picture drawn and painted (DesktopPetView::frame), with the window's shape measured
// and compared (PetWindowShape, as on a desktop without a compositing manager, the dearer case), and
// whatever the event loop has left to do for it. The built-in pet stands in its idle loop at the default
// scale, its time moved on by hand one loop frame at a time, so every step is a new picture as on the
// desktop; with --frames, a made pet whose 60 idle frames have that many pixels a side (made pets have 512)
// stands in for it. What the X server and the event loop add is not in these figures: bench/idle_footprint
// measures the whole program.
//
//   bench_pet_picture [--frames <side>] [pictures]   (default 2000)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "CpuTime.h"
#include "OffscreenHome.h"
#include "desktop/DesktopPetView.h"
#include "desktop/PetMotion.h"
#include "desktop/PetWindowShape.h"
#include "pet/PetScene.h"
#include "platform/Clock.h"
#include "platform/WindowShape.h"
#include "sprite/SpriteView.h"

using namespace orvik;

namespace {

// Time that moves only when the bench says; its timers never fire, so the bench alone paces the pet.
class StepClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }
    std::unique_ptr<TimerHandle> start(std::chrono::milliseconds, bool, QObject*, Callback) override {
        return std::make_unique<Idle>();
    }
    qint64 ms = 1'700'000'000'000;

private:
    struct Idle final : TimerHandle {
        void stop() override {}
        bool isActive() const override { return false; }
    };
};

// A window system that takes every shape and keeps nothing: what is measured is what the program does.
class TakingShape final : public WindowShape {
public:
    bool blendsTranslucency(QWindow&) override { return false; }
    bool setShape(QWindow&, const std::optional<QRegion>&, const QRegion&) override {
        ++sent;
        return true;
    }
    int sent = 0;
};

// A made pet "custom-bench" in `home`: 60 idle frames of `side` pixels, a round body that moves a little.
void writePet(const QString& home, int side) {
    const QString dir = home + "/.orvik/pets/custom-bench/idle";
    QDir().mkpath(dir);
    for (int i = 0; i < 60; ++i) {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor::fromHsv((i * 6) % 360, 160, 230));
        painter.drawEllipse(QRectF(side * 0.15, side * (0.2 + 0.002 * (i % 10)), side * 0.7, side * 0.65));
        painter.end();
        image.save(QString("%1/%2.png").arg(dir).arg(i, 3, 10, QLatin1Char('0')), "PNG");
    }
    QFile manifest(home + "/.orvik/pets/custom-bench/manifest.json");
    manifest.open(QIODevice::WriteOnly);
    manifest.write(R"({"id": "custom-bench", "motion": {"style": "floaty"},
        "actions": [{"id": "idle", "loop": true, "tags": ["idle"]}], "loops": [{"mood": "calm", "action": "idle"}]})");
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const OffscreenHome home;
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    int frameSide = 0;
    if (args.size() >= 2 && args[0] == QLatin1String("--frames")) {
        frameSide = std::max(16, args[1].toInt());
        args = args.mid(2);
    }
    const int pictures = args.isEmpty() ? 2000 : std::max(1, args[0].toInt());
    if (frameSide > 0) {
        writePet(home.path(), frameSide);
    }

    StepClock clock;
    Clock::setShared(&clock);
    TakingShape shape;
    WindowShape::setShared(&shape);

    QWidget panel;
    panel.setAttribute(Qt::WA_TranslucentBackground);
    panel.resize(PetMotion::panelSize(1.4).toSize());
    auto scene = PetScene::create(QSizeF(200, 200));
    if (frameSide > 0) {
        scene->setPersona(QStringLiteral("custom-bench"));
    }
    auto* view = new DesktopPetView(nullptr, scene, &panel);
    view->setGeometry(panel.rect());
    auto* windowShape = new PetWindowShape(&panel, view);
    panel.show();
    QApplication::processEvents();

    // Warm: every frame of the loop decoded and drawn once.
    const qint64 stepMs = 1000 / 16;
    for (int i = 0; i < 128; ++i) {
        clock.ms += stepMs;
        view->frame();
        QApplication::processEvents();
    }

    std::vector<double> steps;
    steps.reserve(size_t(pictures));
    const int repaintsBefore = view->repaints();
    const int measuredBefore = windowShape->measured();
    const int sentBefore = shape.sent;
    const double start = cpuSeconds();
    for (int i = 0; i < pictures; ++i) {
        clock.ms += stepMs;
        const double t0 = cpuSeconds();
        view->frame();
        QApplication::processEvents();
        steps.push_back(cpuSeconds() - t0);
    }
    const double total = cpuSeconds() - start;

    std::printf(
        "pet_picture: %d steps of %s idle loop (1/16 s each), offscreen, scale 1.4\n", pictures,
        frameSide > 0 ? qPrintable(QString("a made pet's %1-pixel").arg(frameSide)) : "the built-in pet's");
    std::printf("  new pictures  %d, measured %d, shapes sent %d\n", view->repaints() - repaintsBefore,
                windowShape->measured() - measuredBefore, shape.sent - sentBefore);
    std::printf("  per step      %.1f us CPU (median %.1f us)\n", total * 1e6 / pictures,
                median(steps) * 1e6);
    std::printf("  at 16 a second %.2f %% of one core\n", total / pictures * 16 * 100);
    Clock::setShared(nullptr);
    WindowShape::setShared(nullptr);
    return 0;
}
