#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

namespace orvik {

class Clock;
class CancelWatch;

namespace detail {
struct CancelState;
}

// The "stop" flag of one run of a job that a newer run can replace. Copies share the flag, so the job keeps a
// copy and its owner cancels the run by cancelling its own copy; a new run takes a fresh token. Cancelling is
// safe from any thread; the flag never goes back.
class CancelToken {
public:
    CancelToken();

    void cancel() const;
    bool isCancelled() const;
    // Cancels this run and hands out the token of the next one.
    CancelToken renew() {
        cancel();
        return *this = CancelToken();
    }
    // Equal tokens belong to the same run (they are copies of one another).
    bool operator==(const CancelToken& other) const { return state_ == other.state_; }

    // While the returned watch lives, cancelling runs `callback` once, queued on `context`'s thread (at once
    // queued when the token is cancelled already). Waits and transfers use it to end early instead of
    // finding the flag only when they are over. Nothing runs after the watch or the context is gone.
    [[nodiscard]] CancelWatch watch(QObject* context, std::function<void()> callback) const;
    // The same for layers below core that know no tokens (HttpRequest::onCancel): each call watches the
    // token, and the returned holder keeps the watch.
    std::function<std::shared_ptr<void>(QObject* context, std::function<void()> callback)> hook() const;

private:
    std::shared_ptr<detail::CancelState> state_;
};

// One reaction to a cancellation; see CancelToken::watch. Destroying it withdraws the reaction.
class CancelWatch {
public:
    CancelWatch() = default;
    ~CancelWatch();
    CancelWatch(CancelWatch&& other) noexcept;
    CancelWatch& operator=(CancelWatch&& other) noexcept;
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

private:
    friend class CancelToken;
    void release();

    std::shared_ptr<detail::CancelState> state_;
    quint64 id_ = 0;
    std::shared_ptr<std::atomic_bool> armed_;
};

// `if (!co_await cancellableSleep(clock, delay, token))` inside a main-thread QCoro task: waits `delay` on
// the clock and gives true, or gives false as soon as the token is cancelled (at once when it already is).
class CancellableSleep {
public:
    CancellableSleep(Clock& clock, std::chrono::milliseconds delay, CancelToken token);
    ~CancellableSleep();
    CancellableSleep(CancellableSleep&&) noexcept = default;  // only before it is awaited
    CancellableSleep& operator=(CancellableSleep&&) = delete;

    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> handle);
    bool await_resume() const noexcept;

private:
    struct Shared;
    Clock* clock_;
    std::chrono::milliseconds delay_;
    CancelToken token_;
    std::shared_ptr<Shared> shared_;
    QObject* guard_ = nullptr;
    std::unique_ptr<CancelWatch> watch_;
};

inline CancellableSleep cancellableSleep(Clock& clock, std::chrono::milliseconds delay, CancelToken token) {
    return CancellableSleep(clock, delay, std::move(token));
}

// The one check a main-thread coroutine makes after every suspension before it writes shared state: stop when
// its owner was destroyed meanwhile or its run was cancelled. Taken at the start of the coroutine.
class ResumeCheck {
public:
    explicit ResumeCheck(const QObject* owner, CancelToken token = CancelToken())
        : owner_(owner), token_(std::move(token)) {}

    bool stopped() const { return owner_.isNull() || token_.isCancelled(); }

private:
    QPointer<const QObject> owner_;
    CancelToken token_;
};

}  // namespace orvik
