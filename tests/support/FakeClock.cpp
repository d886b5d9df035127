/*
 * Replaces real time with a value that tests move by hand. start() puts a timer record in a map
 * and returns a handle that refers to it weakly; advance() picks due records one by one, sets the
 * time to each and runs its callback. Stopping only marks a record inactive, and the next
 * advance() removes it.
 */
#include "FakeClock.h"

namespace orvik::test {

class FakeClock::Handle final : public TimerHandle {
public:
    explicit Handle(std::weak_ptr<Timer> timer) : timer_(std::move(timer)) {}
    // Dropping the handle cancels the timer, so a caller has to keep it for as long as the timer
    // should run.
    ~Handle() override { stop(); }
    void stop() override {
        if (auto t = timer_.lock()) {
            t->active = false;
        }
    }
    bool isActive() const override {
        auto t = timer_.lock();
        return t && t->active;
    }

private:
    std::weak_ptr<Timer> timer_;
};

FakeClock::FakeClock(QDateTime start) : now_(std::move(start)) {
    Clock::setShared(this);
}

FakeClock::~FakeClock() {
    Clock::setShared(nullptr);
}

std::unique_ptr<TimerHandle> FakeClock::start(std::chrono::milliseconds interval, bool repeat,
                                              QObject* context, Callback callback) {
    // The fourth value notes whether a context was given at all. Without it, a context that has
    // since been destroyed would look the same as none, and its callback would still run.
    auto timer = std::make_shared<Timer>(Timer{now_.toMSecsSinceEpoch() + interval.count(), interval.count(),
                                               repeat, context != nullptr, context, std::move(callback)});
    timers_.emplace(nextId_++, timer);
    ++startedByInterval_[interval.count()];
    return std::make_unique<Handle>(timer);
}

void FakeClock::advance(std::chrono::milliseconds by) {
    const qint64 end = now_.toMSecsSinceEpoch() + by.count();
    // Each round searches afresh, because a callback may start, stop or outlive other timers.
    // Advancing 2500 ms over a repeating 1000 ms timer fires it at 1000 and 2000 and leaves it due
    // at 3000.
    for (;;) {
        // The earliest due timer, ties broken by creation order.
        std::shared_ptr<Timer> next;
        for (auto it = timers_.begin(); it != timers_.end();) {
            if (!it->second->active || (it->second->guarded && !it->second->context)) {
                it = timers_.erase(it);
                continue;
            }
            if (it->second->dueMs <= end && (!next || it->second->dueMs < next->dueMs)) {
                next = it->second;
            }
            ++it;
        }
        if (!next) {
            break;
        }
        now_ = QDateTime::fromMSecsSinceEpoch(next->dueMs, Qt::UTC);
        if (next->repeat) {
            // Rescheduled before the callback runs, so that code sees the next due time. The step
            // of at least 1 ms keeps a repeating timer of interval 0 from holding the loop at one
            // instant forever.
            next->dueMs += std::max<qint64>(1, next->intervalMs);
        } else {
            next->active = false;
        }
        const Callback callback = next->callback;  // the callback may destroy its own handle
        callback();
    }
    now_ = QDateTime::fromMSecsSinceEpoch(end, Qt::UTC);
}

int FakeClock::activeTimers() const {
    int n = 0;
    for (const auto& [id, t] : timers_) {
        n += t->active && (!t->guarded || t->context) ? 1 : 0;
    }
    return n;
}

std::optional<std::chrono::milliseconds> FakeClock::untilNextTimer() const {
    std::optional<qint64> due;
    for (const auto& [id, t] : timers_) {
        if (t->active && (!t->guarded || t->context) && (!due || t->dueMs < *due)) {
            due = t->dueMs;
        }
    }
    if (!due) {
        return std::nullopt;
    }
    // Negative when setNow() has moved the time past a due timer, since setNow() fires nothing and
    // leaves due times alone.
    return std::chrono::milliseconds(*due - now_.toMSecsSinceEpoch());
}

int FakeClock::started(std::chrono::milliseconds interval) const {
    const auto found = startedByInterval_.find(interval.count());
    return found == startedByInterval_.end() ? 0 : found->second;
}

}  // namespace orvik::test
