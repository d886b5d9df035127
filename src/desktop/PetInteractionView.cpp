#include "desktop/PetInteractionView.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>

#include "desktop/DesktopPetController.h"
#include "desktop/PetMotion.h"
#include "pet/PetScene.h"
#include "platform/Clock.h"

namespace orvik {

PetInteractionView::PetInteractionView(DesktopPetController* controller, QWidget* content, QWidget* parent)
    : QWidget(parent), controller_(controller), content_(content) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    if (content_) {
        content_->setParent(this);
        // Every click, drag, right press and scroll lands here, never in the bubble or the sprite view.
        content_->setAttribute(Qt::WA_TransparentForMouseEvents);
        content_->setGeometry(rect());
    }
}

void PetInteractionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (content_) {
        content_->setGeometry(rect());
    }
}

void PetInteractionView::press(QPointF at, quint64 timestampMs) {
    if (!controller_ || !controller_->panel()) {
        return;
    }
    downAt_ = at;
    winAt_ = controller_->panelFrame().topLeft();  // screen-up: the bottom-left origin
    lastAt_ = at;
    lastAtMs_ = timestampMs;
    vel_ = QPointF();
    moved_ = false;
    controller_->catchPet();
}

void PetInteractionView::dragTo(QPointF at, quint64 timestampMs) {
    if (!downAt_ || !winAt_ || !controller_ || !controller_->panel()) {
        return;
    }
    const QPointF d = at - *downAt_;
    if (std::hypot(d.x(), d.y()) > PetMotion::kDragThreshold) {
        moved_ = true;
    }
    // The panel follows from the first event on, also before the threshold is passed.
    controller_->setPanelOrigin(
        QPointF(PetMotion::roundPt(winAt_->x() + d.x()), PetMotion::roundPt(winAt_->y() + d.y())));
    if (lastAt_) {
        vel_ = PetMotion::movePerEvent(*lastAt_, lastAtMs_, at, timestampMs);
    }
    lastAt_ = at;
    lastAtMs_ = timestampMs;
    lastMoveMs_ = Clock::shared().nowMs();
    if (moved_) {
        controller_->scene()->setCarried(true, vel_.x() * PetMotion::kEventsPerSecond);
    }
}

void PetInteractionView::release() {
    if (controller_ && moved_) {
        controller_->scene()->setCarried(false, 0);
        // The movement of a drag event long past says nothing of the hand at the release: held still, the
        // pet is dropped rather than thrown with a speed it no longer has.
        const bool stillMoving = Clock::shared().nowMs() - lastMoveMs_ <= PetMotion::kThrowWindowMs;
        if (stillMoving && std::hypot(vel_.x(), vel_.y()) > PetMotion::kThrowThresholdPerEvent) {
            controller_->throwPet(vel_.x() * PetMotion::kEventsPerSecond,
                                  vel_.y() * PetMotion::kEventsPerSecond);
        } else {
            controller_->recoverIfOffscreen();
            controller_->frameSnap();
        }
    } else if (!moved_ && downAt_) {
        emit clicked();
    }
    downAt_.reset();
    winAt_.reset();
    lastAt_.reset();
}

void PetInteractionView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        emit contextMenuRequested(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        press(ScreenSpace::toUp(event->globalPosition()), event->timestamp());
    }
    event->accept();
}

void PetInteractionView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        dragTo(ScreenSpace::toUp(event->globalPosition()), event->timestamp());
    }
    event->accept();
}

void PetInteractionView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        release();
    }
    event->accept();
}

void PetInteractionView::wheelEvent(QWheelEvent* event) {
    const QPoint pixels = event->pixelDelta();
    // A notch is 120 eighths of a degree.
    const double delta = !pixels.isNull() ? double(pixels.y())
                                          : event->angleDelta().y() / 120.0 * PetMotion::kPointsPerWheelNotch;
    if (delta != 0) {
        emit scrollResize(delta);
    }
    event->accept();
}

}  // namespace orvik
