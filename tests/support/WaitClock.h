#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "support/FakeClock.h"

namespace orvik::test {

// The fake clock as an animation run sees it: a wait of one of the given lengths (the video client's polls,
// the pauses between renders) ends the moment nothing else is left to do, earliest first, so requests and
// worker threads take no time at all. Several action loops may wait at once. Installed as the shared clock
// for its life; the FakeClock it wraps is shared again afterwards.
class WaitClock final : public Clock {
public:
    WaitClock(FakeClock& inner, QList<std::chrono::milliseconds> lengths)
        : inner_(inner), lengths_(std::move(lengths)) {
        Clock::setShared(this);
    }
    ~WaitClock() override { Clock::setShared(&inner_); }

    QDateTime now() const override { return inner_.now(); }
    std::unique_ptr<TimerHandle> start(std::chrono::milliseconds interval, bool repeat, QObject* context,
                                       Callback callback) override {
        if (repeat || !lengths_.contains(interval) || (context && context == left_)) {
            return inner_.start(interval, repeat, context, std::move(callback));
        }
        auto wait =
            std::make_shared<Wait>(Wait{inner_.nowMs() + interval.count(), context, context != nullptr});
        started_ << interval;
        waits_ << wait;
        auto handle = inner_.start(interval, false, context, [wait, cb = std::move(callback)] {
            wait->over = true;
            cb();
        });
        return std::make_unique<Handle>(std::move(handle), wait);
    }

    // Waits started for `context` (a store's own loops, say) are left to the hand-driven clock.
    void leaveAlone(const QObject* context) { left_ = context; }

    // The lengths of the waits started so far, in start order.
    QList<std::chrono::milliseconds> started() const { return started_; }
    FakeClock& fake() { return inner_; }

    // Runs the event loop until `done()` holds, ending each pending wait as soon as the events at hand are
    // handled. False when no wait starts for a minute: the run is stuck.
    template <typename Done>
    bool run(Done done) {
        QDeadlineTimer quiet(kQuiet);
        while (!done()) {
            if (quiet.hasExpired()) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (done()) {
                break;
            }
            if (const auto due = earliestPending()) {
                inner_.advance(std::chrono::milliseconds(std::max<qint64>(0, *due - inner_.nowMs())));
                quiet.setRemainingTime(kQuiet);
                continue;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        }
        return true;
    }

private:
    static constexpr std::chrono::seconds kQuiet{60};

    struct Wait {
        qint64 dueMs;
        QPointer<QObject> context;
        bool guarded;
        bool over = false;
    };
    class Handle final : public TimerHandle {
    public:
        Handle(std::unique_ptr<TimerHandle> inner, std::shared_ptr<Wait> wait)
            : inner_(std::move(inner)), wait_(std::move(wait)) {}
        ~Handle() override { wait_->over = true; }
        void stop() override {
            wait_->over = true;
            inner_->stop();
        }
        bool isActive() const override { return inner_->isActive(); }

    private:
        std::unique_ptr<TimerHandle> inner_;
        std::shared_ptr<Wait> wait_;
    };

    std::optional<qint64> earliestPending() {
        std::optional<qint64> due;
        waits_.removeIf(
            [](const std::shared_ptr<Wait>& w) { return w->over || (w->guarded && !w->context); });
        for (const auto& w : waits_) {
            due = due ? std::min(*due, w->dueMs) : w->dueMs;
        }
        return due;
    }

    FakeClock& inner_;
    QList<std::chrono::milliseconds> lengths_;
    const QObject* left_ = nullptr;
    QList<std::chrono::milliseconds> started_;
    QList<std::shared_ptr<Wait>> waits_;
};

}  // namespace orvik::test
