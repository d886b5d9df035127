#include "core/LoopWaits.h"

#include <QObject>

#include "platform/Clock.h"

namespace orvik {

LoopWaits::LoopWaits(QObject* context) : context_(context) {}

// The waiting coroutines are left suspended: their frames belong to an owner that is going too.
LoopWaits::~LoopWaits() = default;

void LoopWaits::add(std::optional<std::chrono::milliseconds> delay, const QString& name,
                    std::coroutine_handle<> handle) {
    const quint64 id = nextId_++;
    Pending& entry = pending_[id];
    entry.handle = handle;
    entry.name = name;
    if (delay) {
        entry.timer = Clock::shared().start(*delay, false, context_, [this, id] { resume(id); });
    }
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
    std::map<quint64, Pending> ending;
    ending.swap(pending_);
    resumeAll(std::move(ending));
}

void LoopWaits::end(const QString& name) {
    std::map<quint64, Pending> ending;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (!it->second.timer && it->second.name == name) {
            ending.insert(pending_.extract(it++));
        } else {
            ++it;
        }
    }
    resumeAll(std::move(ending));
}

void LoopWaits::resumeAll(std::map<quint64, Pending> ending) {
    // Kept apart from the members: a pass may end the owner, and these waits with it.
    const QPointer<QObject> context = context_;
    for (auto& [id, entry] : ending) {
        if (entry.timer) {
            entry.timer->stop();
        }
        if (!context) {
            return;
        }
        entry.handle.resume();
    }
}

}  // namespace orvik
