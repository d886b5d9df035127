#pragma once

#include <QString>
#include <memory>
#include <mutex>
#include <vector>

#include "monitor/LogFiles.h"
#include "platform/TreeChangeWatch.h"

namespace orvik {

// The ".jsonl" files below one agent folder, kept between scans. The tree is walked again only when its
// change watch cannot tell what changed (files created, removed or renamed) or when the last walk is more
// than five minutes old (a change the watch cannot see is noticed then); a file that was only written or
// touched is looked at again on its own. While the agents are idle a scan costs no walk, and while they write
// to their sessions it costs a look at those files. Safe to share between threads.
class LogFolderListing {
public:
    static constexpr qint64 kRewalkMs = 5 * 60 * 1000;

    // Every file ending in ".jsonl" below `root`, in walk order, as LogFiles::walk finds them.
    std::shared_ptr<const std::vector<LogFile>> files(const QString& root);
    // How many times a tree was walked.
    int walks() const;

private:
    // The listing with the files that the watch names looked at again; null when only a walk will do.
    std::shared_ptr<const std::vector<LogFile>> update();

    mutable std::mutex mutex_;
    QString root_;
    TreeChangeWatch watch_;
    std::shared_ptr<const std::vector<LogFile>> files_;
    qint64 walkedAtMs_ = 0;
    int walks_ = 0;
};

}  // namespace orvik
