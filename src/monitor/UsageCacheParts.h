#pragma once

#include <optional>
#include <vector>

#include "monitor/LiveRateLimit.h"
#include "monitor/LogFolderListing.h"
#include "monitor/TokenEvent.h"
#include "monitor/UsageCache.h"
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

// What a UsageCache holds: the listings of the two agents' log folders and what each reader derived from
// each file. Only the readers look inside.
struct UsageCache::Parts {
    LogFolderListing claudeLogs;
    LogFolderListing codexLogs;
    UsageFileCache<ClaudeFileUsage> claude;
    UsageFileCache<CodexFileTotals> codex;
    UsageFileCache<CodexFileRateLimit> codexRateLimits;
};

}  // namespace orvik
