#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>

namespace orvik {

// `co_await LaterTurn{}` resumes a coroutine on a later turn of the application's event loop. Awaiting a
// QFuture that is already finished resumes at once, within the caller's call; this gives such a step the same
// order as one that took its time.
struct LaterTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) const {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

}  // namespace orvik
