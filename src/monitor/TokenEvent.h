#pragma once

#include <QDateTime>
#include <QList>
#include <algorithm>
#include <limits>

namespace orvik {

// Token counts come from logs that others write. A count is kept between 0 and kMaxCount (a negative one is
// no usage, a larger one the limit), and sums stop at the largest value instead of wrapping, so no figure and
// no calibration sample made from them can go negative or overflow.
namespace TokenCount {

inline constexpr qint64 kMaxCount = 1'000'000'000'000;  // far beyond any real figure

constexpr qint64 clamp(qint64 count) {
    return std::clamp<qint64>(count, 0, kMaxCount);
}

constexpr qint64 add(qint64 a, qint64 b) {
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return sum;
}

}  // namespace TokenCount

// One priced usage record read from an agent's local logs. Only the log readers make them.
struct TokenEvent {
    QDateTime ts;           // when the tokens were spent (UTC)
    qint64 billable = 0;    // tokens that count against the user's budget
    qint64 cacheRead = 0;   // tokens served from the prompt cache: reported, never priced
    double cost = 0;        // estimated US dollars
    bool burnable = false;  // whether it enters the one-hour burn rate; whole-session totals do not

    bool operator==(const TokenEvent&) const = default;
};

using TokenEvents = QList<TokenEvent>;

// How far ahead of this machine's clock usage may be dated and still count: agents' clocks differ from ours
// by seconds, but a log written under a clock that ran ahead (a virtual machine, a restored backup) would
// otherwise count in every window until its date and become a calibration peak.
inline constexpr qint64 kMaxEventLeadMs = 5 * 60 * 1000;

// Whether the event is dated later than `nowMs` plus kMaxEventLeadMs: it is no usage of now.
inline bool datedAhead(const TokenEvent& event, qint64 nowMs) {
    return event.ts.toMSecsSinceEpoch() > nowMs + kMaxEventLeadMs;
}

}  // namespace orvik

// Its members move by a plain copy of bytes, so a growing list moves its events with realloc instead of one
// by one (a full scan adds tens of thousands).
Q_DECLARE_TYPEINFO(orvik::TokenEvent, Q_RELOCATABLE_TYPE);
