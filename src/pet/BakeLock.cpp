#include "pet/BakeLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>

namespace orvik {

namespace {

enum class Take { shared, aloneIfFree };

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The lock at `path`, held as asked; an invalid descriptor when the file cannot be used or, for
// aloneIfFree, someone holds it. A holder that lets go last removes the file, so a lock taken on a file
// that has gone meanwhile is taken again on the one now in its place.
FileDescriptor take(const QString& path, Take how) {
    const QByteArray name = QFile::encodeName(path);
    for (int tries = 0; tries < 16; ++tries) {
        FileDescriptor fd(::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        struct stat opened {};
        if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
            opened.st_uid != ::geteuid()) {
            return FileDescriptor();
        }
        int locked = 0;
        do {
            locked = ::flock(fd.get(), how == Take::shared ? LOCK_SH : LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            return FileDescriptor();
        }
        struct stat now {};
        if (::lstat(name.constData(), &now) == 0 && sameFile(now, opened)) {
            return fd;
        }
    }
    return FileDescriptor();
}

}  // namespace

QString BakeLock::pathIn(const QString& petDir) {
    return petDir + QStringLiteral("/.baking.lock");
}

BakeLock BakeLock::shared(const QString& petDir) {
    const QString path = pathIn(petDir);
    return BakeLock(path, take(path, Take::shared));
}

std::optional<BakeLock> BakeLock::alone(const QString& petDir) {
    const QString path = pathIn(petDir);
    FileDescriptor fd = take(path, Take::aloneIfFree);
    if (fd.get() < 0) {
        return std::nullopt;
    }
    return BakeLock(path, std::move(fd));
}

BakeLock::~BakeLock() {
    if (!held()) {
        return;
    }
    // The last holder takes the file away (a shared holder finds out by taking it alone), while it still
    // holds it, and only the file it holds.
    if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
        const QByteArray name = QFile::encodeName(path_);
        struct stat mine {};
        struct stat now {};
        if (::fstat(fd_.get(), &mine) == 0 && ::lstat(name.constData(), &now) == 0 && sameFile(mine, now)) {
            ::unlink(name.constData());
        }
    }
}

}  // namespace orvik
