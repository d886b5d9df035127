#include "core/CancelToken.h"

#include <QMetaObject>
#include <atomic>
#include <map>
#include <mutex>

#include "platform/Clock.h"

namespace orvik {

namespace detail {

struct CancelState {
    struct Waiter {
        QPointer<QObject> context;
        std::function<void()> callback;
        std::shared_ptr<std::atomic_bool> armed;
    };

    std::atomic_bool cancelled{false};
    std::mutex mutex;
    quint64 nextId = 1;
    std::map<quint64, Waiter> waiters;
};

}  // namespace detail

namespace {

// Queues the callback on the context's thread. The watch is withdrawn under the same mutex before its
// context can go away, so the context is alive here; a call still queued when the context dies is dropped by
// Qt, and one whose watch was withdrawn meanwhile finds itself disarmed.
void post(const detail::CancelState::Waiter& waiter) {
    QMetaObject::invokeMethod(
        waiter.context.data(),
        [armed = waiter.armed, callback = waiter.callback] {
            if (armed->exchange(false)) {
                callback();
            }
        },
        Qt::QueuedConnection);
}

}  // namespace

CancelToken::CancelToken() : state_(std::make_shared<detail::CancelState>()) {}

void CancelToken::cancel() const {
    const std::lock_guard lock(state_->mutex);
    if (state_->cancelled.exchange(true)) {
        return;
    }
    for (const auto& [id, waiter] : state_->waiters) {
        post(waiter);
    }
    state_->waiters.clear();
}

bool CancelToken::isCancelled() const {
    return state_->cancelled.load();
}

CancelWatch CancelToken::watch(QObject* context, std::function<void()> callback) const {
    CancelWatch watch;
    watch.armed_ = std::make_shared<std::atomic_bool>(true);
    const detail::CancelState::Waiter waiter{context, std::move(callback), watch.armed_};
    const std::lock_guard lock(state_->mutex);
    if (state_->cancelled.load()) {
        post(waiter);
        return watch;
    }
    watch.state_ = state_;
    watch.id_ = state_->nextId++;
    state_->waiters.emplace(watch.id_, waiter);
    return watch;
}

std::function<std::shared_ptr<void>(QObject*, std::function<void()>)> CancelToken::hook() const {
    return [token = *this](QObject* context, std::function<void()> callback) -> std::shared_ptr<void> {
        return std::make_shared<CancelWatch>(token.watch(context, std::move(callback)));
    };
}

CancelWatch::~CancelWatch() {
    release();
}

CancelWatch::CancelWatch(CancelWatch&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)), armed_(std::move(other.armed_)) {}

CancelWatch& CancelWatch::operator=(CancelWatch&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
        armed_ = std::move(other.armed_);
    }
    return *this;
}

void CancelWatch::release() {
    if (armed_) {
        armed_->store(false);
        armed_.reset();
    }
    if (state_) {
        // The watch may be the state's last owner: the state must outlive the lock on its mutex.
        const std::shared_ptr<detail::CancelState> state = std::move(state_);
        const std::lock_guard lock(state->mutex);
        state->waiters.erase(id_);
    }
}

// What the timer and the cancellation share with the suspended coroutine; either may outlive the awaiter.
struct CancellableSleep::Shared {
    std::coroutine_handle<> handle;
    bool done = false;
    bool cancelled = false;

    void finish(bool byCancel) {
        if (done) {
            return;
        }
        done = true;
        cancelled = byCancel;
        handle.resume();
    }
};

CancellableSleep::CancellableSleep(Clock& clock, std::chrono::milliseconds delay, CancelToken token)
    : clock_(&clock), delay_(delay), token_(std::move(token)), shared_(std::make_shared<Shared>()) {}

CancellableSleep::~CancellableSleep() {
    // A coroutine destroyed while it sleeps is never resumed; the guard goes once the event that may be
    // resuming us right now is over.
    if (shared_) {
        shared_->done = true;
    }
    watch_.reset();
    if (guard_ != nullptr) {
        guard_->deleteLater();
    }
}

bool CancellableSleep::await_ready() const noexcept {
    return token_.isCancelled() || delay_.count() <= 0;
}

void CancellableSleep::await_suspend(std::coroutine_handle<> handle) {
    shared_->handle = handle;
    guard_ = new QObject();
    clock_->singleShot(delay_, guard_, [shared = shared_] { shared->finish(false); });
    watch_ =
        std::make_unique<CancelWatch>(token_.watch(guard_, [shared = shared_] { shared->finish(true); }));
}

bool CancellableSleep::await_resume() const noexcept {
    return !shared_->cancelled && !token_.isCancelled();
}

}  // namespace orvik
