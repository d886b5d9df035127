#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <string_view>
#include <vector>

#include "monitor/LogFiles.h"
#include "monitor/TokenEvent.h"

namespace orvik {

class UsageCache;

// Priced token usage from the session logs that Claude Code (~/.claude/projects) and Codex
// (~/.codex/sessions) keep. Only files modified within the look-back are read, at most 400 per agent (the
// first met in the walk), in chunks (see LineScanner); lines without the key the reader needs are never
// parsed. The files are read on up to three threads; the events come back in file order and, within a file,
// line order. Blocking; never fails: whatever cannot be read yields no events. "Now" is Clock::shared().
namespace UsageReader {

constexpr std::size_t kMaxFiles = 400;

// One event per assistant line with a usage block, time-stamped at or after now - sinceHours; burnable.
// With a cache, only what changed since the last call with that cache is read; the result is the same.
TokenEvents claudeEvents(const QString& home, double sinceHours, UsageCache* cache = nullptr);
// One event per session file whose last token count is above 0, at the file's modification time; not
// burnable (it is the whole session's total). The cache as above; without one, each file is read from its end
// backwards only until its last figures were met.
TokenEvents codexEvents(const QString& home, double sinceHours, UsageCache* cache = nullptr);

// The files a reader looks at: see LogFiles::recentJsonl, with the cutoff now - sinceHours.
std::vector<LogFile> recentFiles(const QString& folder, double sinceHours);

// The agents' time stamps: an internet date-time with a zone and no fraction ("2025-06-01T10:00:00Z",
// "...+08:00"); failing that, the first 19 characters read as UTC, which drops a fraction (and an offset that
// follows one). Anything else, and any value that is not a string, gives none.
std::optional<QDateTime> iso(const QJsonValue& value);
// The same rule on raw text, as milliseconds since the epoch.
std::optional<qint64> isoMs(std::string_view text);

}  // namespace UsageReader
}  // namespace orvik
