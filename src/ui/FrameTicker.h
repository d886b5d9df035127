#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

namespace orvik {

class TimerHandle;

// The per-frame clock of a drawn animation: while running, a 60 Hz timer of the shared clock repaints the
// widget, whose picture is a function of now(). Views start it when shown and stop it when hidden, so nothing
// ticks while the panel is closed.
class FrameTicker {
public:
    explicit FrameTicker(QWidget* widget);
    ~FrameTicker();
    FrameTicker(const FrameTicker&) = delete;
    FrameTicker& operator=(const FrameTicker&) = delete;

    void start();
    void stop();
    bool isRunning() const;

    // Seconds since 1 January 2001 00:00:00 UTC on the shared clock.
    static double now();

private:
    QPointer<QWidget> widget_;
    std::unique_ptr<TimerHandle> timer_;
};

}  // namespace orvik
