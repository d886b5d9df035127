#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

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
        return Error(ErrorSource::File, 0, QStringLiteral("cannot write %1: %2").arg(path, why));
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
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    const mode_t owner = st.st_mode & S_IRWXU;
    return (st.st_mode & 07777) == owner || ::chmod(native.constData(), owner) == 0;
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

std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maxBytes) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // The file may have grown since it was measured.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes || file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace orvik
