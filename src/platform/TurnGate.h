#pragma once

#include <condition_variable>
#include <mutex>

namespace orvik {

// Lets at most a set number of callers through at once, in the order they came: a caller that has to wait
// goes before every caller that came after it. Safe from any thread.
class TurnGate {
public:
    explicit TurnGate(int atOnce);
    TurnGate(const TurnGate&) = delete;
    TurnGate& operator=(const TurnGate&) = delete;

    // A caller's time through the gate: from its construction (which waits for the caller's turn) until it is
    // destroyed.
    class Turn {
    public:
        explicit Turn(TurnGate& gate);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        TurnGate& gate_;
    };

    int atOnce() const { return atOnce_; }
    // Callers through the gate now, and callers waiting for their turn.
    int holding() const;
    int waiting() const;

private:
    const int atOnce_;
    mutable std::mutex mutex_;
    std::condition_variable turned_;
    unsigned long long tickets_ = 0;  // handed out
    unsigned long long entered_ = 0;  // of those, through the gate (always the first ones)
    int holding_ = 0;
};

}  // namespace orvik
