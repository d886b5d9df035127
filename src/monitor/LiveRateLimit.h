#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace orvik {

// The agent's own reading of its rate limits: how much of the 5-hour window and of the week is used.
// Percentages are kept as the agent reports them (0 to 100, not rounded).
struct LiveRateLimit {
    double primaryPct = 0;
    double weeklyPct = 0;
    std::optional<QDateTime> primaryResetsAt;
    std::optional<QDateTime> weeklyResetsAt;
    QString plan;  // empty when the agent names none

    bool operator==(const LiveRateLimit&) const = default;
};

}  // namespace orvik
