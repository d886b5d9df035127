/*
 * Drives time through Qt: now() reads the UTC clock, and start() wraps a QTimer in a handle whose
 * destruction ends it. singleShot() builds on start(), and sleeping coroutines build on
 * singleShot(), so an installed clock that overrides now() and start() controls them all.
 */
#include "platform/Clock.h"

#include <QPointer>
#include <QTimer>

namespace orvik {

namespace {

class QtTimerHandle final : public TimerHandle {
public:
    QtTimerHandle(std::chrono::milliseconds interval, bool repeat, QObject* context,
                  Clock::Callback callback) {
        timer_.setSingleShot(!repeat);
        timer_.setInterval(interval);
        QPointer<QObject> guard(context);
        // Remembers whether a context was given, since a null guard alone could mean either that
        // none was passed, so call, or that it was destroyed, so skip.
        const bool guarded = context != nullptr;
        QObject::connect(&timer_, &QTimer::timeout, [guard, guarded, cb = std::move(callback)] {
            if (!guarded || guard) {
                cb();
            }
        });
        timer_.start();
    }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

SystemClock& systemClock() {
    static SystemClock clock;
    return clock;
}

Clock* sharedClock = nullptr;

}  // namespace

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTimeUtc();
}

std::unique_ptr<TimerHandle> SystemClock::start(std::chrono::milliseconds interval, bool repeat,
                                                QObject* context, Callback callback) {
    return std::make_unique<QtTimerHandle>(interval, repeat, context, std::move(callback));
}

void Clock::singleShot(std::chrono::milliseconds delay, QObject* context, Callback callback) {
    // The handle owns the timer; it must outlive the shot, so the shot itself releases it.
    auto holder = std::make_shared<std::unique_ptr<TimerHandle>>();
    *holder = start(delay, false, context, [holder, cb = std::move(callback)]() mutable {
        // Moving the handle out breaks the cycle of holder, timer and callback, and keeps the
        // timer alive until cb() returns.
        auto keep = std::move(*holder);
        cb();
    });
}

void Clock::SleepAwaiter::await_suspend(std::coroutine_handle<> handle) {
    clock.singleShot(delay, context, [handle] { handle.resume(); });
}

Clock& Clock::shared() {
    return sharedClock ? *sharedClock : systemClock();
}

void Clock::setShared(Clock* clock) {
    sharedClock = clock;
}

}  // namespace orvik
