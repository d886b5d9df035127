#pragma once

#include <QPointer>
#include <QString>
#include <chrono>
#include <coroutine>
#include <map>
#include <memory>
#include <optional>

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
        std::optional<std::chrono::milliseconds> delay;
        QString name;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { waits.add(delay, name, handle); }
        void await_resume() const noexcept {}
    };
    // `co_await waits.wait(10s)`: resumes after the delay or at endAll(), whichever comes first.
    Awaiter wait(std::chrono::milliseconds delay) { return Awaiter{*this, delay, QString()}; }
    // `co_await waits.waitFor(name)`: no timer at all; resumes at end(name) or endAll(). For a loop with
    // nothing to do until something it watches changes, so it costs nothing meanwhile.
    Awaiter waitFor(const QString& name) { return Awaiter{*this, std::nullopt, name}; }

    // Ends every wait under way now; their loops resume in the order they began waiting. Waits begun by
    // those passes wait their full delay.
    void endAll();
    // The same for the waits begun with waitFor(name).
    void end(const QString& name);
    int pending() const { return int(pending_.size()); }

private:
    struct Pending {
        std::coroutine_handle<> handle;
        std::unique_ptr<TimerHandle> timer;  // none for a wait without a delay
        QString name;
    };
    void add(std::optional<std::chrono::milliseconds> delay, const QString& name,
             std::coroutine_handle<> handle);
    // Resumes the waits taken out of the map, in the order they began, while the owner lasts.
    void resumeAll(std::map<quint64, Pending> ending);
    void resume(quint64 id);

    QPointer<QObject> context_;
    quint64 nextId_ = 1;
    std::map<quint64, Pending> pending_;
};

}  // namespace orvik
