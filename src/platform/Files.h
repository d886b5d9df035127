#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <optional>
#include <utility>

#include "platform/Result.h"

namespace orvik {

// A name from outside (a persona id, frame-set name, decision id, downloaded file name) that may be joined
// into a path: not empty, not "." or "..", and without "/", "\\" or NUL. A name that fails counts as absent.
bool isSafePathComponent(const QString& name);

// Writes our own file through a temporary file and a rename, creating the folder; the old file survives a
// failure, which comes back as an ErrorSource::file error naming the path and the reason. `permissions`, when
// given, are set on the new file.
Result<void> writeFileAtomic(const QString& path, const QByteArray& bytes,
                             std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// Writes a file that belongs to someone else (an agent's configuration): a symbolic link is written through
// to its target, the target's permission bits are kept, and a failure leaves the old file as it was.
Result<void> writeForeignFileAtomic(const QString& path, const QByteArray& bytes);

// Creates the folder (and its parents) when missing and makes it private to the user: a new folder is 0700;
// an existing one loses every group and other permission but keeps the owner bits the user chose (0500
// stays). A symbolic link in its place fails, and its target keeps its permissions.
bool ensurePrivateDir(const QString& path);

// Removes the folder and everything in it without following any symbolic link: a link, at the top or inside,
// is removed itself and what it points to stays. True when nothing is left at `path`.
bool removeTree(const QString& path);

// Why `path` is no folder that only this user controls: missing, a symbolic link, not a folder, owned by
// another user, or writable by group or others (`othersMayRead` false: any group or other permission at all).
// None when it is such a folder.
std::optional<QString> ownFolderProblem(const QString& path, bool othersMayRead);

// Reads a whole file of our own making (a staged frame, a compiled-in resource) without a size limit; none
// unless it is a regular file. Anything a user or another program may have put in place goes through
// readRegularFile() with a limit.
std::optional<QByteArray> readFile(const QString& path);
// Reads a whole file that someone else may have put there (a key file, an agent's configuration, a pet's
// records, a cached clip): none unless it is a regular file (a link to one counts) of at most `maxBytes`. It
// is opened without blocking, so a pipe or a device never holds the reader, and at most `maxBytes` + 1 bytes
// are ever read, so neither a huge file nor one that grows without end is loaded.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes);

// A file descriptor that is closed with the object.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }

private:
    int fd_ = -1;
};

// A file opened for reading in pieces, and its size when it was opened.
struct OpenedFile {
    FileDescriptor fd;
    qint64 size = 0;
};
// Opens a file that someone else may have put there, for a reader that takes it in pieces and so needs no
// limit on its size: guarded as readRegularFile() is (none unless it is a regular file, a link to one
// counting; opened without blocking).
std::optional<OpenedFile> openRegularFile(const QString& path);

}  // namespace orvik
