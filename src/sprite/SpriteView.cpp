#include "sprite/SpriteView.h"

#include <QGraphicsScene>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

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
    if (keepsPicture_) {
        refreshPicture();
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

void SpriteView::frame(double step) {
    if (!scene_) {
        return;
    }
    const qint64 now = Clock::shared().nowMs();
    double dt = lastFrameMs_ > 0 ? std::clamp((now - lastFrameMs_) / 1000.0, 0.0, kMaxFrameSeconds) : 0.0;
    if (step > 0 && dt > 0 && std::abs(dt - step) < step / 2) {
        dt = step;
    }
    lastFrameMs_ = now;
    // The scene may drop the last reference to itself from a callback (a new scene presented); keep it.
    const auto scene = scene_;
    scene->advance(dt);
    scene->syncGraphics();
}

void SpriteView::setKeepsPicture(bool keeps) {
    keepsPicture_ = keeps;
    if (keeps) {
        refreshPicture();
    } else {
        picture_ = QImage();
        viewport()->update();
    }
}

QRect SpriteView::refreshPicture(Repaint repaint) {
    const qreal ratio = viewport()->devicePixelRatioF();
    const QSize logical = viewport()->size();
    // The same pixels are drawn over again while the size holds: a new image of this size on every frame
    // would cost a fresh allocation and its first touch each time. Drawing changes the picture's cache key.
    QRect dirty = pictureBounds_;
    if (picture_.size() != logical * ratio || picture_.devicePixelRatio() != ratio) {
        picture_ = QImage(logical * ratio, QImage::Format_ARGB32_Premultiplied);
        picture_.setDevicePixelRatio(ratio);
        picture_.fill(Qt::transparent);
        dirty = viewport()->rect();
    }
    // Only where the scene drew before or draws now is cleared, drawn and repainted; a pixel or two to spare
    // for smoothing at the items' edges.
    pictureBounds_ = QRect();
    if (scene_) {
        const QRectF items = scene_->graphicsScene()->itemsBoundingRect();
        if (!items.isEmpty()) {
            pictureBounds_ = mapFromScene(items).boundingRect().adjusted(-2, -2, 2, 2) & viewport()->rect();
        }
    }
    dirty |= pictureBounds_;
    if (!picture_.isNull()) {
        QPainter painter(&picture_);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(dirty, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (scene_ && !pictureBounds_.isEmpty()) {
            painter.setClipRect(dirty);
            painter.setRenderHints(renderHints());
            render(&painter, QRectF(QPointF(0, 0), logical), viewport()->rect(), Qt::IgnoreAspectRatio);
        }
    }
    if (repaint == Repaint::now) {
        viewport()->repaint(dirty);
    } else if (repaint == Repaint::later) {
        viewport()->update(dirty);
    }
    return dirty;
}

void SpriteView::paintEvent(QPaintEvent* event) {
    if (!keepsPicture_) {
        QGraphicsView::paintEvent(event);
        return;
    }
    if (picture_.isNull()) {
        return;
    }
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    const qreal ratio = picture_.devicePixelRatio();
    painter.drawImage(dirty, picture_,
                      QRectF(QPointF(dirty.topLeft()) * ratio, QSizeF(dirty.size()) * ratio));
}

void SpriteView::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    fit();
    if (keepsPicture_) {
        refreshPicture();
    }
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
        scene_->setPixelsPerPoint(transform().m11() * devicePixelRatioF());
    }
}

}  // namespace orvik
