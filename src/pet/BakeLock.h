#pragma once

#include <QString>
#include <optional>

#include "platform/Files.h"

namespace orvik {

// The advisory lock that keeps a pet folder's staging folders (".<set>.baking", ".<set>.baking.replaced")
// from being cleared while a process writes them: the file ".baking.lock" in the pet folder, held shared by
// every process that stages a set there for as long as it does, and alone by whoever clears what bakes cut
// short. The system lets go of it however the process ends, so what a killed bake left is cleared later.
// The file goes with the last holder. Never on the main thread: taking it shared waits for a clearing.
class BakeLock {
public:
    // Held shared; waits while the folder is being cleared. Unheld when the lock file cannot be used (a
    // folder that cannot be written, a link in its place): the staging cannot be cleared then either.
    static BakeLock shared(const QString& petDir);
    // Held alone, only when nobody holds it: none while any process stages a set in the folder.
    static std::optional<BakeLock> alone(const QString& petDir);

    BakeLock(BakeLock&&) noexcept = default;
    BakeLock& operator=(BakeLock&&) noexcept = delete;
    BakeLock(const BakeLock&) = delete;
    BakeLock& operator=(const BakeLock&) = delete;
    ~BakeLock();

    bool held() const { return fd_.get() >= 0; }

    static QString pathIn(const QString& petDir);

private:
    BakeLock(QString path, FileDescriptor fd) : path_(std::move(path)), fd_(std::move(fd)) {}

    QString path_;
    FileDescriptor fd_;
};

}  // namespace orvik
