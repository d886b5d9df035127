#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "support/Hang.h"

namespace orvik::test {

namespace detail {

template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::optional<T>* out, bool* done) {
    *out = co_await task;
    *done = true;
}

inline QCoro::Task<> collectVoid(QCoro::Task<> task, bool* done) {
    co_await task;
    *done = true;
}

inline void spinUntil(const bool& done, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    while (!done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    if (!done) {
        // The coroutine still refers to the caller's frame, so there is no way to go on safely.
        std::fprintf(stderr, "await: the task did not finish within %lld ms\n", (long long)timeout.count());
        std::abort();
    }
}

}  // namespace detail

// Runs the event loop until `task` finishes and returns its result. A task that does not finish within the
// `timeout` aborts the test program with a message (rather than hanging until CTest kills it).
template <typename T>
T await(QCoro::Task<T>&& task, std::chrono::milliseconds timeout = kHang) {
    std::optional<T> result;
    bool done = false;
    auto runner = detail::collect<T>(std::move(task), &result, &done);
    detail::spinUntil(done, timeout);
    return std::move(*result);
}

inline void await(QCoro::Task<>&& task, std::chrono::milliseconds timeout = kHang) {
    bool done = false;
    auto runner = detail::collectVoid(std::move(task), &done);
    detail::spinUntil(done, timeout);
}

// A task started now and looked at later: done() tells whether it has finished, wait() runs the event loop
// until it has (aborting like await() after `timeout`). Dropping a Pending before the task ends is safe.
template <typename T>
class Pending {
public:
    explicit Pending(QCoro::Task<T>&& task) : state_(std::make_shared<State>()) {
        runner_ = run(std::move(task), state_);
    }
    bool done() const { return state_->result.has_value(); }
    T& wait(std::chrono::milliseconds timeout = kHang) {
        bool finished = done();
        QDeadlineTimer deadline(timeout);
        while (!(finished = done()) && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        }
        detail::spinUntil(finished, std::chrono::milliseconds(0));
        return *state_->result;
    }

private:
    struct State {
        std::optional<T> result;
    };
    static QCoro::Task<> run(QCoro::Task<T> task, std::shared_ptr<State> state) {
        state->result = co_await task;
    }

    std::shared_ptr<State> state_;
    QCoro::Task<> runner_;
};

// Lets queued calls and just-finished network answers run: a few turns of the event loop without waiting.
inline void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

// settle(), and objects deleted later are gone too.
inline void settleDeletes() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Runs the event loop until `condition` holds or `timeout` has passed; returns whether it holds.
template <typename Condition>
bool spinUntil(Condition condition, std::chrono::milliseconds timeout = kHang) {
    QDeadlineTimer deadline(timeout);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return condition();
}

}  // namespace orvik::test
