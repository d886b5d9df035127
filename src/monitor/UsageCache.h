#pragma once

#include <optional>
#include <vector>

#include "monitor/LiveRateLimit.h"
#include "monitor/TokenEvent.h"
#include "monitor/UsageFileCache.h"

namespace orvik {

// What the Claude Code reader takes from a stretch of a session log: its priced events in line order.
struct ClaudeFileUsage {
    std::vector<TokenEvent> events;

    void append(ClaudeFileUsage&& later);
    void prune(qint64 cutoffMs);
};

// What the Codex reader takes from a stretch of a session log: the last total and cached counts reported.
struct CodexFileTotals {
    std::optional<qint64> total;
    std::optional<qint64> cached;

    void append(CodexFileTotals&& later);
    void prune(qint64) {}
};

// The last official rate-limit reading in a stretch of a Codex session log.
struct CodexFileRateLimit {
    std::optional<LiveRateLimit> last;

    void append(CodexFileRateLimit&& later);
    void prune(qint64) {}
};

// The in-memory usage cache of one program run: what the session-log readers derived from each file, so that
// a usage capture with nothing new costs a walk of the folders and little more. It belongs to whoever runs
// the captures and is handed to the readers; a reader called without one reads everything and keeps nothing.
// Never written to disk. Safe to share between threads (scans of one reader take turns).
class UsageCache {
public:
    UsageFileCache<ClaudeFileUsage> claude;
    UsageFileCache<CodexFileTotals> codex;
    UsageFileCache<CodexFileRateLimit> codexRateLimits;
};

}  // namespace orvik
