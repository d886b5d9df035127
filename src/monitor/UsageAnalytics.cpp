/*
 * Sums the events in one pass, then derives the rate, percentages and level from the sums. The
 * order matters: the window total must be complete before the ceiling is settled, since a missing
 * ceiling is computed from it, and the remaining time and level build on that ceiling. The weekly
 * total is taken as given, not summed from the events.
 */
#include "monitor/UsageAnalytics.h"

#include <cmath>

#include "monitor/UsageCalibrator.h"

namespace orvik::UsageAnalytics {

UsageStats compute(const TokenEvents& events, qint64 weekTokens, const QDateTime& now,
                   std::optional<qint64> ceiling, std::optional<qint64> weeklyCeiling) {
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const qint64 windowStartMs = nowMs - 18'000'000;
    const qint64 burnStartMs = nowMs - 3'600'000;

    UsageStats stats;
    stats.weekTokens = weekTokens;
    qint64 burnTokens = 0;
    for (const TokenEvent& e : events) {
        // The tests below check only the start of each window; this one is their upper limit.
        if (datedAhead(e, nowMs)) {
            continue;
        }
        const qint64 ts = e.ts.toMSecsSinceEpoch();
        if (ts >= windowStartMs) {
            stats.windowTokens = TokenCount::add(stats.windowTokens, e.billable);
            stats.costUSD += e.cost;
        }
        // Codex sessions arrive as whole-session totals and would fake a burst, so only burnable events
        // count.
        if (e.burnable && ts >= burnStartMs) {
            burnTokens = TokenCount::add(burnTokens, e.billable);
        }
    }
    // Divides by the full hour even when the tokens came in a short burst: 6000 tokens within five
    // minutes still give 100 per minute.
    stats.burnPerMin = double(burnTokens) / 60.0;

    stats.ceiling = ceiling ? *ceiling : UsageCalibrator::ceiling(stats.windowTokens);
    stats.usedPct = UsageCalibrator::percentOf(stats.windowTokens, stats.ceiling);
    const qint64 remaining = stats.ceiling - stats.windowTokens;
    // With 30,000 tokens left at 100 per minute the result is 300 minutes. At one token per minute
    // or fewer, or with less than one token left, the field keeps its default; the test also rules
    // out dividing by zero.
    if (remaining >= 1 && stats.burnPerMin > 1.0) {
        stats.minutesToCeiling = std::llround(double(remaining) / stats.burnPerMin);
    }

    stats.weeklyCeiling = weeklyCeiling ? *weeklyCeiling : UsageCalibrator::weeklyCeiling(weekTokens);
    stats.weeklyPct =
        stats.weeklyCeiling < 1 ? 0 : UsageCalibrator::percentOf(weekTokens, stats.weeklyCeiling);
    stats.level = usageLevelFor(stats.usedPct);
    return stats;
}

}  // namespace orvik::UsageAnalytics
