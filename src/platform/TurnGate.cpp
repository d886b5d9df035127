/*
 * Orders callers by ticket: a Turn draws the next number, waits until all earlier tickets have
 * entered and a place is free, and gives the place back when destroyed.
 */
#include "platform/TurnGate.h"

#include <algorithm>

namespace orvik {

TurnGate::TurnGate(int atOnce) : atOnce_(std::max(atOnce, 1)) {}

TurnGate::Turn::Turn(TurnGate& gate) : gate_(gate) {
    std::unique_lock lock(gate.mutex_);
    const unsigned long long ticket = gate.tickets_++;
    gate.turned_.wait(lock, [&] { return ticket == gate.entered_ && gate.holding_ < gate.atOnce_; });
    ++gate.entered_;
    ++gate.holding_;
    // The next ticket may go through too, when there is room.
    gate.turned_.notify_all();
}

TurnGate::Turn::~Turn() {
    {
        const std::lock_guard lock(gate_.mutex_);
        --gate_.holding_;
    }
    // Every waiter is woken, since only the one with the next ticket can go and notify_one() might
    // pick another.
    gate_.turned_.notify_all();
}

int TurnGate::holding() const {
    const std::lock_guard lock(mutex_);
    return holding_;
}

int TurnGate::waiting() const {
    const std::lock_guard lock(mutex_);
    return int(tickets_ - entered_);
}

}  // namespace orvik
