#pragma once

#include <QtGlobal>

namespace orvik {

// Learns the agents' unpublished token budgets from what it observes: the peak rolling total of every fixed
// 5-hour slot and of every fixed week (epoch-aligned, UTC) is remembered, the last 60 of each, in the user
// defaults under SettingKeys::usage*; a ceiling is the 90th percentile of those peaks plus 10 % headroom,
// never below the current total. Until 4 earlier slots (3 earlier weeks) with usage are known, the ceiling is
// twice the current total.
//
// Each call records the given total as a side effect (read-modify-write of the defaults without a lock), so
// callers keep it to one thread at a time; the store calls it on the main thread. The slot comes from
// Clock::shared().
namespace UsageCalibrator {

// The 5-hour ceiling for the current 5-hour total (at least 1).
qint64 ceiling(qint64 window);
// The weekly ceiling for the current 7-day total (at least 1).
qint64 weeklyCeiling(qint64 week);
// The total as a percentage (0...100) of ceiling(total); records the total like ceiling() does.
qint64 usedPct(qint64 currentTokens);

// round(total / ceiling * 100), half away from zero, at most 100; 50 when the ceiling is below 1.
qint64 percentOf(qint64 total, qint64 ceiling);

}  // namespace UsageCalibrator
}  // namespace orvik
