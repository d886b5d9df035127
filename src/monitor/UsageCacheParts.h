#pragma once

#include <QString>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "monitor/AgentAccount.h"
#include "monitor/LiveRateLimit.h"
#include "monitor/LogFiles.h"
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
    // Both figures met: earlier lines cannot change them.
    bool complete() const { return total && cached; }
};

// The last official rate-limit reading in a stretch of a Codex session log.
struct CodexFileRateLimit {
    std::optional<LiveRateLimit> last;

    void append(CodexFileRateLimit&& later);
    void prune(qint64) {}
    bool complete() const { return last.has_value(); }
};

// What the fleet pass took from the end of one recent session log: its working directory and, for Claude
// Code, the stop reason of its last reply.
struct FleetTail {
    std::optional<QString> cwd;
    std::optional<QString> stopReason;
};

// The fleet pass's tails of the recent logs, each kept while its file stays as the listing last saw it, so a
// pass over logs nobody wrote to opens none of them.
class FleetTails {
public:
    // The tail kept for `file`, or `read(file)` kept for the next pass.
    FleetTail get(const LogFile& file, const std::function<FleetTail()>& read);
    // Drops the tails of every file but these (the logs that left the recent set).
    void retainOnly(const std::vector<std::string>& paths);
    // How many logs were read since the cache was made.
    int reads() const;

private:
    struct Entry {
        LogFile file;
        FleetTail tail;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    int reads_ = 0;
};

// The agents' account files as last read, each kept while the file stays as it was: ~/.claude.json also
// holds Claude Code's project history and can run to megabytes, too much to read and parse every capture.
class KeptAccounts {
public:
    using Read = std::function<std::optional<AgentAccount>()>;
    // What `read` gave for `path` when the file was last read, or `read` again when the file changed since
    // (or cannot be looked at, which costs a read no more than the look).
    std::optional<AgentAccount> get(const QString& path, const Read& read);
    // How many times a file was read.
    int reads() const;

private:
    struct Entry {
        LogFile file;
        std::optional<AgentAccount> account;
    };
    mutable std::mutex mutex_;
    std::map<QString, Entry> entries_;
    int reads_ = 0;
};

// What a UsageCache holds: the listings of the two agents' log folders and what each reader derived from
// each file. Only the readers look inside.
struct UsageCache::Parts {
    LogFolderListing claudeLogs;
    LogFolderListing codexLogs;
    UsageFileCache<ClaudeFileUsage> claude;
    UsageFileCache<CodexFileTotals> codex;
    UsageFileCache<CodexFileRateLimit> codexRateLimits;
    FleetTails fleetClaude;
    FleetTails fleetCodex;
    KeptAccounts accounts;
};

}  // namespace orvik
