// What one new picture of the desktop pet costs inside the program, offscreen and on a machine's load alone:
// the scene's step and the picture drawn (DesktopPetView::frame), then the repaint that follows it with the
// window's shape measured and compared (PetWindowShape, as on a desktop without a compositing manager, the
// dearer case). The built-in pet stands in its idle loop at the default scale, its time moved on by hand one
// loop frame at a time, so every step is a new picture as on the desktop. What the X server and the event
// loop add is not in these figures: bench/idle_footprint measures the whole program.
//
//   bench_pet_picture [pictures]   (default 2000)
#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "CpuTime.h"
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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    const int pictures = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;

    StepClock clock;
    Clock::setShared(&clock);
    TakingShape shape;
    WindowShape::setShared(&shape);

    QWidget panel;
    panel.setAttribute(Qt::WA_TranslucentBackground);
    panel.resize(PetMotion::panelSize(1.4).toSize());
    auto scene = PetScene::create(QSizeF(200, 200));
    auto* view = new DesktopPetView(nullptr, scene, &panel);
    view->setGeometry(panel.rect());
    auto* windowShape = new PetWindowShape(&panel, view);
    panel.show();
    QApplication::processEvents();

    // Warm: every frame of the loop decoded and drawn once.
    const qint64 stepMs = 1000 / 16;
    for (int i = 0; i < 64; ++i) {
        clock.ms += stepMs;
        view->frame();
        QApplication::processEvents();
    }

    std::vector<double> frames;
    std::vector<double> repaints;
    frames.reserve(size_t(pictures));
    repaints.reserve(size_t(pictures));
    const int repaintsBefore = view->repaints();
    const int measuredBefore = windowShape->measured();
    const int sentBefore = shape.sent;
    const double start = cpuSeconds();
    for (int i = 0; i < pictures; ++i) {
        clock.ms += stepMs;
        const double t0 = cpuSeconds();
        view->frame();
        const double t1 = cpuSeconds();
        QApplication::processEvents();
        frames.push_back(t1 - t0);
        repaints.push_back(cpuSeconds() - t1);
    }
    const double total = cpuSeconds() - start;

    std::printf("pet_picture: %d steps of the built-in pet's idle loop (1/16 s each), offscreen, scale 1.4\n",
                pictures);
    std::printf("  new pictures  %d, measured %d, shapes sent %d\n", view->repaints() - repaintsBefore,
                windowShape->measured() - measuredBefore, shape.sent - sentBefore);
    std::printf("  per step      %.1f us CPU (median: frame %.1f us, repaint and shape %.1f us)\n",
                total * 1e6 / pictures, median(frames) * 1e6, median(repaints) * 1e6);
    std::printf("  at 16 a second %.2f %% of one core\n", total / pictures * 16 * 100);
    Clock::setShared(nullptr);
    WindowShape::setShared(nullptr);
    return 0;
}
