#include "core/Throttle.h"

#include "platform/Clock.h"

namespace orvik {

Throttle::Throttle(std::chrono::milliseconds window, QObject* context) : window_(window), context_(context) {}

Throttle::~Throttle() = default;

void Throttle::request(std::function<void()> work) {
    if (windowTimer_ && windowTimer_->isActive()) {
        waiting_ = std::move(work);
        return;
    }
    runNow(std::move(work));
}

void Throttle::runNow(std::function<void()> work) {
    waiting_ = nullptr;
    // The window opens before the work runs, so that work asking for more while it runs waits its turn.
    windowTimer_ = Clock::shared().start(window_, true, context_, [this] { windowEnded(); });
    run(std::move(work));
}

void Throttle::windowEnded() {
    if (!waiting_) {
        windowTimer_->stop();  // quiet: the next request runs at once
        return;
    }
    std::function<void()> work = std::move(waiting_);
    waiting_ = nullptr;
    run(std::move(work));
}

void Throttle::run(std::function<void()> work) {
    if (work) {
        work();
    }
}

}  // namespace orvik
