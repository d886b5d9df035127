/*
 * Empties or refills the slot before calling the callback taken from it, so a callback that calls
 * back into the gate finds it already settled.
 */
#include "jobs/ImageApprovalGate.h"

#include <utility>

namespace orvik {

void ImageApprovalGate::install(Sink sink) {
    const Sink earlier = std::exchange(sink_, std::move(sink));
    ++waiter_;
    if (earlier) {
        earlier(Verdict::abandoned);
    }
}

void ImageApprovalGate::resolve(Verdict verdict) {
    if (!sink_) {
        return;
    }
    // The local copy keeps the callback alive while it runs.
    const Sink sink = std::exchange(sink_, nullptr);
    sink(verdict);
}

void ImageApprovalGate::resolveWaiter(quint64 waiter, Verdict verdict) {
    if (waiter != 0 && waiter == this->waiter()) {
        resolve(verdict);
    }
}

}  // namespace orvik
