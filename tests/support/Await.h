#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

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
// generous `timeout` aborts the test program with a message (rather than hanging until CTest kills it).
template <typename T>
T await(QCoro::Task<T>&& task, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::optional<T> result;
    bool done = false;
    auto runner = detail::collect<T>(std::move(task), &result, &done);
    detail::spinUntil(done, timeout);
    return std::move(*result);
}

inline void await(QCoro::Task<>&& task, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    bool done = false;
    auto runner = detail::collectVoid(std::move(task), &done);
    detail::spinUntil(done, timeout);
}

// Runs the event loop until `condition` holds or `timeout` has passed; returns whether it holds.
template <typename Condition>
bool spinUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    QDeadlineTimer deadline(timeout);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return condition();
}

}  // namespace orvik::test
