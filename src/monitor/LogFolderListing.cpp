#include "monitor/LogFolderListing.h"

#include "platform/Clock.h"

namespace orvik {

std::shared_ptr<const std::vector<LogFile>> LogFolderListing::files(const QString& root) {
    std::lock_guard guard(mutex_);
    const qint64 now = Clock::shared().nowMs();
    if (files_ && root == root_ && now >= walkedAtMs_ && now - walkedAtMs_ < kRewalkMs && !watch_.changed()) {
        return files_;
    }
    // The watch is armed before the walk lists anything, so no change falls between the two.
    watch_.restart();
    auto walked = std::make_shared<std::vector<LogFile>>();
    bool opened = false;
    LogFiles::walk(
        root, [](std::string_view name) { return LogFiles::hasExtension(name, "jsonl"); },
        [&](const LogFile& file) {
            walked->push_back(file);
            return true;
        },
        [&](const std::string& folder) {
            opened = true;
            watch_.addFolder(QByteArray::fromStdString(folder));
        });
    ++walks_;
    if (!opened) {
        files_.reset();  // no folder (yet): nothing to watch, so the next call looks again
        return walked;
    }
    files_ = std::move(walked);
    root_ = root;
    walkedAtMs_ = now;
    return files_;
}

int LogFolderListing::walks() const {
    std::lock_guard guard(mutex_);
    return walks_;
}

}  // namespace orvik
