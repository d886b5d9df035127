#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>

#include "support/FakeClock.h"
#include "support/Hang.h"

namespace orvik::test {

// The fake clock as the DashScope clients' poll loops see it: it counts the waits of one length that start,
// so a test can end each wait the moment the client begins it and let every request take no time at all.
// Installed as the shared clock for its life; the FakeClock it wraps is shared again afterwards.
class PollClock final : public Clock {
public:
    PollClock(FakeClock& inner, std::chrono::milliseconds interval) : inner_(inner), interval_(interval) {
        Clock::setShared(this);
    }
    ~PollClock() override { Clock::setShared(&inner_); }

    QDateTime now() const override { return inner_.now(); }
    std::unique_ptr<TimerHandle> start(std::chrono::milliseconds interval, bool repeat, QObject* context,
                                       Callback callback) override {
        if (!repeat && interval == interval_) {
            ++waits_;
        }
        return inner_.start(interval, repeat, context, std::move(callback));
    }

    // Waits started so far.
    int waits() const { return waits_; }

    // Runs the event loop until the client starts its next wait (then ends it) or `done()` holds. False when
    // neither happens before a hang is called: the client is stuck in a request.
    template <typename Done>
    bool step(Done done) {
        QDeadlineTimer deadline(kHang);
        while (!done() && waits_ == ended_ && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        }
        if (done()) {
            return true;
        }
        if (waits_ == ended_) {
            return false;
        }
        ++ended_;
        inner_.advance(interval_);
        return true;
    }

    // Steps until `done()` holds; false when the client got stuck.
    template <typename Done>
    bool run(Done done) {
        while (!done()) {
            if (!step(done)) {
                return false;
            }
        }
        return true;
    }

    FakeClock& fake() { return inner_; }

private:
    FakeClock& inner_;
    std::chrono::milliseconds interval_;
    int waits_ = 0;
    int ended_ = 0;
};

}  // namespace orvik::test
