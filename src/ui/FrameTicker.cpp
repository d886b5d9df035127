/*
 * Repaints a widget at a steady interval for as long as the timer handle is held and active.
 */
#include "ui/FrameTicker.h"

#include <QDateTime>
#include <chrono>

#include "platform/Clock.h"

namespace orvik {

namespace {
constexpr std::chrono::milliseconds kFrameInterval{16};
}  // namespace

FrameTicker::FrameTicker(QWidget* widget) : widget_(widget) {}

// Defined here because the header only declares TimerHandle, and unique_ptr needs the whole type
// to delete it.
FrameTicker::~FrameTicker() = default;

void FrameTicker::start() {
    if (isRunning() || widget_ == nullptr) {
        return;
    }
    // The callback holds its own guarded pointer, not `this`, so it never reaches into the ticker.
    QPointer<QWidget> widget = widget_;
    timer_ = Clock::shared().start(kFrameInterval, true, widget, [widget] {
        if (widget != nullptr) {
            widget->update();
        }
    });
}

void FrameTicker::stop() {
    timer_.reset();
}

bool FrameTicker::isRunning() const {
    return timer_ != nullptr && timer_->isActive();
}

double FrameTicker::now() {
    static const qint64 referenceMs = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    return double(Clock::shared().nowMs() - referenceMs) / 1000.0;
}

}  // namespace orvik
