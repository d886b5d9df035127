#include "monitor/LogFolderListing.h"

#include <algorithm>

#include "platform/Clock.h"

namespace orvik {

std::shared_ptr<const std::vector<LogFile>> LogFolderListing::files(const QString& root) {
    std::lock_guard guard(mutex_);
    const qint64 now = Clock::shared().nowMs();
    if (files_ && root == root_ && now >= walkedAtMs_ && now - walkedAtMs_ < kRewalkMs) {
        if (auto known = update()) {
            return known;
        }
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

std::shared_ptr<const std::vector<LogFile>> LogFolderListing::update() {
    const TreeChangeWatch::Changes changes = watch_.changes();
    if (changes.everything) {
        return nullptr;
    }
    if (changes.files.empty()) {
        return files_;
    }
    // Files written or touched since: only their own stats change, the rest of the listing stands. Callers
    // may still hold the old listing, so the new one is a copy.
    auto updated = std::make_shared<std::vector<LogFile>>(*files_);
    for (const QByteArray& changed : changes.files) {
        const std::string path = changed.toStdString();
        const auto it =
            std::find_if(updated->begin(), updated->end(), [&](const LogFile& f) { return f.path == path; });
        if (it == updated->end()) {
            continue;  // not one of ours (another extension, or a hidden file)
        }
        const std::optional<LogFile> now = LogFiles::lookAgain(path);
        if (!now) {
            return nullptr;  // gone meanwhile: the watch will tell, but a walk settles it now
        }
        *it = *now;
    }
    files_ = std::move(updated);
    return files_;
}

int LogFolderListing::walks() const {
    std::lock_guard guard(mutex_);
    return walks_;
}

}  // namespace orvik
