#pragma once

#include <QDir>
#include <QString>
#include <optional>
#include <string_view>

#include "monitor/LiveRateLimit.h"

namespace orvik {

class UsageCache;

// The official rate-limit reading that Codex writes into its own session logs. Blocking; safe on any thread.
namespace CodexUsageReader {

// One log line: its "rate_limits" object (inside "payload", else at the top level) as a LiveRateLimit; none
// when the line has no such object or is not a JSON object.
std::optional<LiveRateLimit> parse(std::string_view line);

// The last reading of the newest of the 12 most recently modified session files that holds one (a newer
// session without readings is passed over, whatever the older one's age); none when none of the 12 has one.
// With a cache, a file already read is read again only where it changed.
std::optional<LiveRateLimit> latest(const QString& home = QDir::homePath(), UsageCache* cache = nullptr);

}  // namespace CodexUsageReader
}  // namespace orvik
