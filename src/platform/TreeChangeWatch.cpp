#include "platform/TreeChangeWatch.h"

#include <algorithm>
#include <cstring>

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace orvik {

#ifdef __linux__

namespace {

// Entries created, removed, renamed, written or given new times or rights; the folder itself removed or
// moved. Reads (and the access times they may set) are not among them, so the walk does not wake it.
constexpr uint32_t kEvents = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                             IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Past this many changed files a new walk is cheaper than looking at each.
constexpr std::size_t kMaxFiles = 256;

}  // namespace

TreeChangeWatch::~TreeChangeWatch() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void TreeChangeWatch::restart() {
    // A fresh instance drops the old folders and whatever they queued in one step.
    if (fd_ >= 0) {
        ::close(fd_);
    }
    folders_.clear();
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    everything_ = fd_ < 0;
}

void TreeChangeWatch::addFolder(const QByteArray& nativePath) {
    if (everything_) {
        return;
    }
    const int wd = ::inotify_add_watch(fd_, nativePath.constData(), kEvents);
    if (wd < 0) {
        everything_ = true;  // past the user's watch limit, or the folder went away meanwhile
        return;
    }
    folders_[wd] = nativePath;
}

TreeChangeWatch::Changes TreeChangeWatch::changes() {
    Changes changes;
    alignas(struct inotify_event) char buffer[8192];
    while (!everything_) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            break;
        }
        if (n <= 0) {
            everything_ = true;
            break;
        }
        for (ssize_t at = 0; at < n && !everything_;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += ssize_t(sizeof(struct inotify_event) + event->len);
            const auto folder = folders_.find(event->wd);
            // Only a write or new times of a file in a known folder can be told by name.
            const bool fileOnly =
                (event->mask & ~(IN_MODIFY | IN_ATTRIB)) == 0 && event->len > 0 && folder != folders_.end();
            if (!fileOnly) {
                everything_ = true;
                break;
            }
            changes.files.push_back(folder->second + '/' +
                                    QByteArray(event->name, qsizetype(::strnlen(event->name, event->len))));
        }
        if (changes.files.size() > kMaxFiles) {
            everything_ = true;
        }
    }
    if (everything_) {
        return Changes{true, {}};
    }
    std::sort(changes.files.begin(), changes.files.end());
    changes.files.erase(std::unique(changes.files.begin(), changes.files.end()), changes.files.end());
    return changes;
}

#else

TreeChangeWatch::~TreeChangeWatch() = default;

void TreeChangeWatch::restart() {}

void TreeChangeWatch::addFolder(const QByteArray&) {}

TreeChangeWatch::Changes TreeChangeWatch::changes() {
    return Changes{true, {}};
}

#endif

}  // namespace orvik
