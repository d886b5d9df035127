#include "monitor/UsageCacheParts.h"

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

}  // namespace orvik
