#pragma once

#include <QPointer>
#include <map>
#include <memory>
#include <optional>

#include "platform/Clock.h"

namespace orvik::test {

// A clock that moves only when told. Timers fire in due order inside advance(); installs itself as the shared
// clock for its lifetime.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC));
    ~FakeClock() override;

    QDateTime now() const override { return now_; }
    std::unique_ptr<TimerHandle> start(std::chrono::milliseconds interval, bool repeat, QObject* context,
                                       Callback callback) override;

    // Moves time forward, firing every timer that falls due on the way, each at its own due time.
    void advance(std::chrono::milliseconds by);
    void setNow(const QDateTime& now) { now_ = now; }
    int activeTimers() const;
    // How far ahead the earliest active timer falls due; none when no timer is active.
    std::optional<std::chrono::milliseconds> untilNextTimer() const;
    // How many timers of `interval` were started so far: a test can wait for a restart that arrives through
    // the event loop before it moves the clock.
    int started(std::chrono::milliseconds interval) const;

private:
    struct Timer {
        qint64 dueMs;
        qint64 intervalMs;
        bool repeat;
        bool guarded;
        QPointer<QObject> context;
        Callback callback;
        bool active = true;
    };
    class Handle;

    QDateTime now_;
    quint64 nextId_ = 1;
    std::map<quint64, std::shared_ptr<Timer>> timers_;
    std::map<qint64, int> startedByInterval_;
};

}  // namespace orvik::test
