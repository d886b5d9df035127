#pragma once

#include <QtGlobal>
#include <functional>

namespace orvik {

// The one-slot mailbox between a creation run that waits for the user's verdict on its styled image and the
// studio that gives it. The first answer wins: the slot is emptied before the waiting callback is called, so
// a second click or a window closing afterwards finds nobody waiting.
class ImageApprovalGate {
public:
    enum class Verdict { approved, redraw, abandoned };
    using Sink = std::function<void(Verdict)>;

    // A callback that was still waiting is answered `abandoned` once the new one holds the slot: its run ends
    // instead of waiting for an answer that can no longer reach it.
    void install(Sink sink);
    void resolve(Verdict verdict);
    bool isWaiting() const { return static_cast<bool>(sink_); }

    // The number of the waiting callback, 0 when nobody waits; every install takes a new one.
    quint64 waiter() const { return sink_ ? waiter_ : 0; }
    // Answers only while the callback installed as `waiter` still waits, so a late answer meant for a run
    // that has gone never reaches a newer one.
    void resolveWaiter(quint64 waiter, Verdict verdict);

private:
    Sink sink_;
    quint64 waiter_ = 0;
};

}  // namespace orvik
