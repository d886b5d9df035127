#pragma once

#include <QDBusConnection>
#include <QObject>

namespace orvik {

// Tells when the machine has woken from suspend, from logind's PrepareForSleep(false) on the system bus. Our
// timers run on a monotonic clock that stands still while the machine sleeps, so a loop that should run on
// wake listens here instead of waiting out the rest of its interval.
class ResumeWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.login1";
    static constexpr const char* path = "/org/freedesktop/login1";
    static constexpr const char* interface = "org.freedesktop.login1.Manager";

    // Listens on `bus`: the system bus in the program, a private bus in tests. Only logind's own signal
    // counts (the bus checks the sender's name).
    explicit ResumeWatcher(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);

    // False when there is no bus to listen on (then `resumed` never comes).
    bool isListening() const { return listening_; }

signals:
    void resumed();

private slots:
    void onPrepareForSleep(bool goingToSleep);

private:
    bool listening_ = false;
};

}  // namespace orvik
