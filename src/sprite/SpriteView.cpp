#include "sprite/SpriteView.h"

#include <QGraphicsScene>

#include "platform/Clock.h"
#include "sprite/SpriteScene.h"

namespace orvik {

namespace {
constexpr std::chrono::milliseconds kFrameInterval{16};
// After a stall (a suspended machine, a debugger) the scene takes one long step instead of racing to catch
// up.
constexpr double kMaxFrameSeconds = 0.25;
}  // namespace

SpriteView::SpriteView(QWidget* parent) : QGraphicsView(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignCenter);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
}

SpriteView::~SpriteView() = default;

void SpriteView::presentScene(std::shared_ptr<SpriteScene> scene) {
    scene_ = std::move(scene);
    if (scene_) {
        setScene(scene_->graphicsScene());
        scene_->syncGraphics();
        fit();
        scene_->didMove(this);
        scene_->syncGraphics();
    } else {
        setScene(nullptr);
    }
    updateTicking();
}

void SpriteView::setPaused(bool paused) {
    paused_ = paused;
    updateTicking();
}

void SpriteView::setAllowsTransparency(bool allows) {
    setAttribute(Qt::WA_TranslucentBackground, allows);
    viewport()->setAttribute(Qt::WA_TranslucentBackground, allows);
    setAutoFillBackground(!allows);
    viewport()->setAutoFillBackground(!allows);
    setBackgroundBrush(allows ? QBrush(Qt::transparent) : QBrush());
    setStyleSheet(allows ? QStringLiteral("background: transparent; border: none;") : QString());
}

void SpriteView::frame() {
    if (!scene_) {
        return;
    }
    const qint64 now = Clock::shared().nowMs();
    const double dt =
        lastFrameMs_ > 0 ? std::clamp((now - lastFrameMs_) / 1000.0, 0.0, kMaxFrameSeconds) : 0.0;
    lastFrameMs_ = now;
    // The scene may drop the last reference to itself from a callback (a new scene presented); keep it.
    const auto scene = scene_;
    scene->advance(dt);
    scene->syncGraphics();
}

void SpriteView::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    fit();
}

void SpriteView::showEvent(QShowEvent* event) {
    QGraphicsView::showEvent(event);
    updateTicking();
}

void SpriteView::hideEvent(QHideEvent* event) {
    QGraphicsView::hideEvent(event);
    updateTicking();
}

void SpriteView::updateTicking() {
    const bool run = scene_ && !paused_ && isVisible();
    if (run && !timer_) {
        lastFrameMs_ = Clock::shared().nowMs();
        timer_ = Clock::shared().start(kFrameInterval, true, this, [this] { frame(); });
    } else if (!run && timer_) {
        timer_.reset();
    }
}

void SpriteView::fit() {
    if (scene_ && !scene_->size().isEmpty()) {
        fitInView(QRectF(QPointF(0, 0), scene_->size()), Qt::KeepAspectRatio);
    }
}

}  // namespace orvik
