#pragma once

#include <QPointer>
#include <chrono>
#include <coroutine>
#include <map>
#include <memory>

class QObject;

namespace orvik {

class TimerHandle;

// The waits between the passes of an object's endless loops, on the shared Clock. Our timers count on a
// monotonic clock that stands still while the machine sleeps, so after a wake a loop would wait out the rest
// of its interval as if no time had passed; endAll() lets every loop run its next pass at once instead.
// Main thread only. A wait whose owner (the context) is gone never resumes.
class LoopWaits {
public:
    explicit LoopWaits(QObject* context);
    ~LoopWaits();
    LoopWaits(const LoopWaits&) = delete;
    LoopWaits& operator=(const LoopWaits&) = delete;

    struct Awaiter {
        LoopWaits& waits;
        std::chrono::milliseconds delay;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { waits.add(delay, handle); }
        void await_resume() const noexcept {}
    };
    // `co_await waits.wait(10s)`: resumes after the delay or at endAll(), whichever comes first.
    Awaiter wait(std::chrono::milliseconds delay) { return Awaiter{*this, delay}; }

    // Ends every wait under way now; their loops resume in the order they began waiting. Waits begun by
    // those passes wait their full delay.
    void endAll();
    int pending() const { return int(pending_.size()); }

private:
    struct Pending {
        std::coroutine_handle<> handle;
        std::unique_ptr<TimerHandle> timer;
    };
    void add(std::chrono::milliseconds delay, std::coroutine_handle<> handle);
    void resume(quint64 id);

    QPointer<QObject> context_;
    quint64 nextId_ = 1;
    std::map<quint64, Pending> pending_;
};

}  // namespace orvik
