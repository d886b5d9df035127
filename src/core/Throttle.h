#pragma once

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace orvik {

class TimerHandle;

// Work that events ask for far more often than anyone can see it done: the newest work handed over runs at
// once when nothing ran within the window, else once when the window ends, however often it was asked for
// meanwhile. A lone event is answered at once; a burst costs one run per window and its last word is never
// lost. On the shared Clock; main thread only. Nothing runs once `context` is gone.
class Throttle {
public:
    Throttle(std::chrono::milliseconds window, QObject* context);
    ~Throttle();
    Throttle(const Throttle&) = delete;
    Throttle& operator=(const Throttle&) = delete;

    void request(std::function<void()> work);
    // Runs `work` now, whatever the window, in place of any work still waiting; a new window starts.
    void runNow(std::function<void()> work);
    bool waiting() const { return static_cast<bool>(waiting_); }

private:
    void run(std::function<void()> work);
    void windowEnded();

    std::chrono::milliseconds window_;
    QObject* context_;
    // Repeats every window while runs keep coming; stopped by the first window that ends with nothing to run.
    std::unique_ptr<TimerHandle> windowTimer_;
    std::function<void()> waiting_;
};

}  // namespace orvik
