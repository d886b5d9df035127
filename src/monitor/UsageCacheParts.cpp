#include "monitor/UsageCacheParts.h"

#include <QFile>
#include <algorithm>
#include <iterator>

namespace orvik {

void ClaudeFileUsage::append(ClaudeFileUsage&& later) {
    if (events.empty()) {
        events = std::move(later.events);
    } else {
        events.insert(events.end(), std::make_move_iterator(later.events.begin()),
                      std::make_move_iterator(later.events.end()));
    }
}

void ClaudeFileUsage::prune(qint64 cutoffMs) {
    std::erase_if(events, [cutoffMs](const TokenEvent& e) { return e.ts.toMSecsSinceEpoch() < cutoffMs; });
}

void CodexFileTotals::append(CodexFileTotals&& later) {
    if (later.total) {
        total = later.total;
    }
    if (later.cached) {
        cached = later.cached;
    }
}

void CodexFileRateLimit::append(CodexFileRateLimit&& later) {
    if (later.last) {
        last = std::move(later.last);
    }
}

FleetTail FleetTails::get(const LogFile& file, const std::function<FleetTail()>& read) {
    {
        std::lock_guard guard(mutex_);
        if (const auto it = entries_.find(file.path);
            it != entries_.end() && file.unchangedSince(it->second.file)) {
            return it->second.tail;
        }
    }
    // Read unlocked: a pass over other files need not wait for this one.
    FleetTail tail = read();
    std::lock_guard guard(mutex_);
    ++reads_;
    entries_.insert_or_assign(file.path, Entry{file, tail});
    return tail;
}

void FleetTails::retainOnly(const std::vector<std::string>& paths) {
    std::lock_guard guard(mutex_);
    std::erase_if(entries_, [&paths](const auto& entry) {
        return std::find(paths.begin(), paths.end(), entry.first) == paths.end();
    });
}

int FleetTails::reads() const {
    std::lock_guard guard(mutex_);
    return reads_;
}

std::optional<AgentAccount> KeptAccounts::get(const QString& path, const Read& read) {
    // Followed like the reader follows it: a link to the file counts as the file.
    const auto looked = LogFiles::lookThrough(QFile::encodeName(path).toStdString());
    if (!looked) {
        return read();
    }
    Entry now{*looked, std::nullopt};
    {
        std::lock_guard guard(mutex_);
        if (const auto it = entries_.find(path);
            it != entries_.end() && now.file.unchangedSince(it->second.file)) {
            return it->second.account;
        }
    }
    // A write between the look and the read is kept under the older look, so the next pass reads again.
    now.account = read();
    std::lock_guard guard(mutex_);
    ++reads_;
    entries_.insert_or_assign(path, now);
    return now.account;
}

int KeptAccounts::reads() const {
    std::lock_guard guard(mutex_);
    return reads_;
}

}  // namespace orvik
