#pragma once

#include <QDateTime>
#include <optional>

#include "monitor/TokenEvent.h"
#include "monitor/UsageStats.h"

namespace orvik {

namespace UsageAnalytics {

// The panel's usage figures from the scanned events: the last 5 hours' tokens and cost, the burn rate of the
// last hour (burnable events only), the percentages of both ceilings and the minutes left before the 5-hour
// ceiling. An absent ceiling comes from UsageCalibrator, which records the totals as a side effect (5-hour
// first, then weekly).
UsageStats compute(const TokenEvents& events, qint64 weekTokens, const QDateTime& now,
                   std::optional<qint64> ceiling = std::nullopt,
                   std::optional<qint64> weeklyCeiling = std::nullopt);

}  // namespace UsageAnalytics
}  // namespace orvik
