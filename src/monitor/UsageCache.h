#pragma once

#include <memory>

namespace orvik {

// The in-memory usage cache of one program run: the listings of the agents' log folders and what the
// session-log readers derived from each file, so that a usage capture with nothing new costs next to nothing
// and one after new lines reads only those. It belongs to whoever runs the captures and is handed to the
// readers (and to the fleet scan, which shares the listings); a reader called without one reads everything
// and keeps nothing. Never written to disk. Safe to share between threads: scans of one reader take turns.
class UsageCache {
public:
    struct Parts;

    UsageCache();
    ~UsageCache();
    UsageCache(const UsageCache&) = delete;
    UsageCache& operator=(const UsageCache&) = delete;

    Parts& parts() { return *parts_; }

private:
    std::unique_ptr<Parts> parts_;
};

}  // namespace orvik
