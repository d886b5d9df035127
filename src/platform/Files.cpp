#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <limits>

namespace orvik {

bool isSafePathComponent(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return false;
    }
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0)) {
            return false;
        }
    }
    return true;
}

Result<void> writeFileAtomic(const QString& path, const QByteArray& bytes,
                             std::optional<QFileDevice::Permissions> permissions) {
    const auto failed = [&path](const QString& why) {
        return Error(ErrorSource::file, 0, QStringLiteral("cannot write %1: %2").arg(path, why));
    };
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        return failed(QStringLiteral("the folder cannot be made"));
    }
    QSaveFile file(path);
    // Unbuffered, so that a short write (disk full, size limit) shows in write()'s count: Qt's buffered flush
    // drops it silently and commit() would then replace the old file with a truncated one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return failed(file.errorString());
    }
    if (permissions && !file.setPermissions(*permissions)) {
        const QString why = file.errorString();
        file.cancelWriting();
        return failed(why);
    }
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return failed(why);
    }
    if (!file.commit()) {
        return failed(file.errorString());
    }
    return {};
}

Result<void> writeForeignFileAtomic(const QString& path, const QByteArray& bytes) {
    QString target = path;
    const QFileInfo link(path);
    if (link.isSymLink()) {
        // Follow the whole chain so the agent's own file is replaced, not the link.
        const QString resolved = link.canonicalFilePath();
        target = resolved.isEmpty() ? link.symLinkTarget() : resolved;
    }
    const QFileInfo existing(target);
    std::optional<QFileDevice::Permissions> perms;
    if (existing.exists()) {
        perms = existing.permissions();
    }
    return writeFileAtomic(target, bytes, perms);
}

bool ensurePrivateDir(const QString& path) {
    if (!QDir().mkpath(path)) {
        return false;
    }
    // Opened without following a link and changed through that handle: a link in its place (or one swapped
    // in after the check) must not hand its target's permissions to us.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (ok) {
        const mode_t owner = st.st_mode & S_IRWXU;
        ok = (st.st_mode & 07777) == owner || ::fchmod(fd, owner) == 0;
    }
    ::close(fd);
    return ok;
}

bool removeTree(const QString& path) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISDIR(st.st_mode)) {
        return ::unlink(native.constData()) == 0;  // a link goes, its target stays
    }
    // Qt removes a link met inside the tree as a link; only a link at the top would be followed.
    return QDir(path).removeRecursively();
}

std::optional<QString> ownFolderProblem(const QString& path, bool othersMayRead) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return QStringLiteral("%1 cannot be examined: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (S_ISLNK(st.st_mode)) {
        return QStringLiteral("%1 is a symbolic link").arg(path);
    }
    if (!S_ISDIR(st.st_mode)) {
        return QStringLiteral("%1 is not a folder").arg(path);
    }
    if (st.st_uid != ::geteuid()) {
        return QStringLiteral("%1 belongs to another user").arg(path);
    }
    const mode_t forbidden = othersMayRead ? (S_IWGRP | S_IWOTH) : (S_IRWXG | S_IRWXO);
    if ((st.st_mode & forbidden) != 0) {
        return QStringLiteral("%1 is open to other users (mode %2)")
            .arg(path)
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }
    return std::nullopt;
}

namespace {

// Compiled-in resources (":/...") are ours and need no guard; everything else is opened only when it is a
// regular file, without blocking, and read up to `maxBytes` at most.
std::optional<QByteArray> readBounded(const QString& path, std::optional<qint64> maxBytes) {
    const qint64 limit = maxBytes.value_or(std::numeric_limits<qint64>::max() - 1);
    if (path.startsWith(QLatin1Char(':'))) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > limit) {
            return std::nullopt;
        }
        return file.readAll();
    }
    std::optional<OpenedFile> opened = openRegularFile(path);
    if (!opened || opened->size > limit) {
        return std::nullopt;
    }
    const int fd = opened->fd.get();
    QByteArray bytes;
    bytes.resize(qsizetype(opened->size));
    qint64 got = 0;
    // The file may grow while it is read: one byte past the limit is enough to know it is too large.
    for (;;) {
        if (got == bytes.size()) {
            if (got > limit) {
                break;
            }
            bytes.resize(qsizetype(std::min<qint64>(limit + 1, got + std::max<qint64>(got, 64 * 1024))));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    if (got > limit) {
        return std::nullopt;
    }
    bytes.resize(qsizetype(got));
    return bytes;
}

}  // namespace

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

std::optional<OpenedFile> openRegularFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // Looked at before it is opened: opening a device can have effects of its own (a tape rewinds).
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    // Non-blocking: a pipe swapped in since the look would otherwise wait for a writer for good.
    FileDescriptor fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return OpenedFile{std::move(fd), qint64(st.st_size)};
}

std::optional<QByteArray> readFile(const QString& path) {
    return readBounded(path, std::nullopt);
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes) {
    return readBounded(path, maxBytes);
}

}  // namespace orvik
