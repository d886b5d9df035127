#pragma once

#include <QtGlobal>
#include <optional>

namespace orvik {

// Pressure of the 5-hour window, ordered by raw value.
enum class UsageLevel : int { normal = 0, warn = 1, high = 2, critical = 3 };

// None for a raw value outside 0...3.
std::optional<UsageLevel> usageLevelFromRaw(int raw);
// The level of a 5-hour percentage: below 70 normal, 70-84 warn, 85-94 high, above 94 critical.
UsageLevel usageLevelFor(qint64 usedPct);

// The figures the panel shows for token usage. Percentages are against calibrated ceilings (0 to 100).
struct UsageStats {
    qint64 windowTokens = 0;  // billable tokens of the last 5 hours
    qint64 weekTokens = 0;    // billable tokens of the last 7 days, as handed in
    double costUSD = 0;       // cost of the last 5 hours
    double burnPerMin = 0;    // burnable tokens of the last hour / 60
    qint64 ceiling = 0;       // 5-hour ceiling
    qint64 usedPct = 0;       // windowTokens against ceiling, at most 100
    std::optional<qint64> minutesToCeiling;
    qint64 weeklyCeiling = 0;
    qint64 weeklyPct = 0;  // weekTokens against weeklyCeiling, at most 100
    UsageLevel level = UsageLevel::normal;

    bool operator==(const UsageStats&) const = default;
};

}  // namespace orvik
