#include "platform/TreeChangeWatch.h"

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
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    changed_ = fd_ < 0;
}

void TreeChangeWatch::addFolder(const QByteArray& nativePath) {
    if (fd_ < 0 || changed_) {
        return;
    }
    if (::inotify_add_watch(fd_, nativePath.constData(), kEvents) < 0) {
        changed_ = true;  // past the user's watch limit, or the folder went away meanwhile
    }
}

bool TreeChangeWatch::changed() {
    if (changed_ || fd_ < 0) {
        return true;
    }
    // Any event at all (an overflow of the queue included) means a change; what changed is the walk's job.
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            changed_ = true;
            return true;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return false;
        }
        changed_ = true;
        return true;
    }
}

#else

TreeChangeWatch::~TreeChangeWatch() = default;

void TreeChangeWatch::restart() {}

void TreeChangeWatch::addFolder(const QByteArray&) {}

bool TreeChangeWatch::changed() {
    return true;
}

#endif

}  // namespace orvik
