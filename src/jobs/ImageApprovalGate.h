#pragma once

#include <functional>

namespace orvik {

// The one-slot mailbox between a creation run that waits for the user's verdict on its styled image and the
// studio that gives it. The first answer wins: the slot is emptied before the waiting callback is called, so
// a second click or a window closing afterwards finds nobody waiting.
class ImageApprovalGate {
public:
    enum class Verdict { approved, redraw, abandoned };
    using Sink = std::function<void(Verdict)>;

    // A callback that was still waiting is dropped without being called.
    void install(Sink sink) { sink_ = std::move(sink); }
    void resolve(Verdict verdict);
    bool isWaiting() const { return static_cast<bool>(sink_); }

private:
    Sink sink_;
};

}  // namespace orvik
