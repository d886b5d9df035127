#include "core/LoopWaits.h"

#include <QObject>

#include "platform/Clock.h"

namespace orvik {

LoopWaits::LoopWaits(QObject* context) : context_(context) {}

// The waiting coroutines are left suspended: their frames belong to an owner that is going too.
LoopWaits::~LoopWaits() = default;

void LoopWaits::add(std::chrono::milliseconds delay, std::coroutine_handle<> handle) {
    const quint64 id = nextId_++;
    Pending& entry = pending_[id];
    entry.handle = handle;
    entry.timer = Clock::shared().start(delay, false, context_, [this, id] { resume(id); });
}

void LoopWaits::resume(quint64 id) {
    const auto it = pending_.find(id);
    if (it == pending_.end()) {
        return;
    }
    // Out of the map before the loop runs on: its next wait adds an entry of its own. The timer is kept until
    // the pass has suspended again, as this may run inside its tick.
    Pending entry = std::move(it->second);
    pending_.erase(it);
    if (context_) {
        entry.handle.resume();
    }
}

void LoopWaits::endAll() {
    // Kept apart from the members: a pass may end the owner, and these waits with it.
    const QPointer<QObject> context = context_;
    std::map<quint64, Pending> ending;
    ending.swap(pending_);
    for (auto& [id, entry] : ending) {
        entry.timer->stop();
        if (!context) {
            return;
        }
        entry.handle.resume();
    }
}

}  // namespace orvik
