#pragma once

#include <QDateTime>
#include <QObject>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

namespace orvik {

class TimerHandle;

// Every "now", timer, wait and time-out goes through a Clock so tests can drive time by hand.
class Clock {
public:
    using Callback = std::function<void()>;

    virtual ~Clock() = default;

    virtual QDateTime now() const = 0;
    // A repeating timer (repeat = true) or a one-shot. The timer stops when the handle is destroyed or
    // stopped. `context` bounds the callback's life like QObject::connect's context: no call after it is
    // destroyed.
    virtual std::unique_ptr<TimerHandle> start(std::chrono::milliseconds interval, bool repeat,
                                               QObject* context, Callback callback) = 0;

    // Milliseconds since the epoch, for time stamps and elapsed-time checks.
    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }

    // A one-shot that needs no handle: it fires once and cleans up after itself.
    void singleShot(std::chrono::milliseconds delay, QObject* context, Callback callback);

    // `co_await clock.sleep(ms)` inside a QCoro task. With a context, a coroutine whose context is destroyed
    // while it sleeps is never resumed, so a loop of an object cannot wake into a destroyed object.
    struct SleepAwaiter {
        Clock& clock;
        std::chrono::milliseconds delay;
        QObject* context;
        bool await_ready() const noexcept { return delay.count() <= 0; }
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept {}
    };
    SleepAwaiter sleep(std::chrono::milliseconds delay, QObject* context = nullptr) {
        return SleepAwaiter{*this, delay, context};
    }

    // The process-wide clock; tests install a fake one for their duration.
    static Clock& shared();
    static void setShared(Clock* clock);  // nullptr restores the system clock
};

class TimerHandle {
public:
    virtual ~TimerHandle() = default;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// The real clock: QDateTime::currentDateTimeUtc and QTimer.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    std::unique_ptr<TimerHandle> start(std::chrono::milliseconds interval, bool repeat, QObject* context,
                                       Callback callback) override;
};

}  // namespace orvik
