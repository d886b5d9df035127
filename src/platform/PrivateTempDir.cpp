#include "platform/PrivateTempDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <cerrno>
#include <mutex>

#include "platform/Files.h"

namespace orvik::PrivateTempDir {

namespace {

// A directory (not a link to one) that belongs to us and that nobody else may enter. A folder of ours with
// looser bits, left by an older umask, is tightened; anything else is refused.
bool isOwnPrivateDir(const QByteArray& path) {
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return false;
    }
    if ((st.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        return false;
    }
    return true;
}

// One fresh folder per temporary root for the life of the process, so every temporary file of a run still
// lands in one place when the usual name is taken.
std::optional<QString> fallbackDir(const QString& root) {
    static std::mutex mutex;
    static QHash<QString, QString> made;
    const std::lock_guard lock(mutex);
    if (const auto it = made.constFind(root);
        it != made.constEnd() && isOwnPrivateDir(QFile::encodeName(*it))) {
        return *it;
    }
    QByteArray pattern = QFile::encodeName(root + QStringLiteral("/orvik-%1-XXXXXX").arg(::geteuid()));
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::nullopt;
    }
    const QString dir = QFile::decodeName(pattern);
    made.insert(root, dir);
    return dir;
}

}  // namespace

std::optional<QString> path() {
    // Qt gives no path when TMPDIR names a folder that is not there; a relative name would then land in the
    // root folder or the working folder.
    const QString root = QDir::tempPath();
    if (root.isEmpty() || QDir::isRelativePath(root)) {
        return std::nullopt;
    }
    const QString usual = root + QStringLiteral("/orvik-%1").arg(::geteuid());
    if (isOwnPrivateDir(QFile::encodeName(usual))) {
        return usual;
    }
    return fallbackDir(root);
}

std::optional<QString> filePath(const QString& name) {
    if (!isSafePathComponent(name)) {
        return std::nullopt;
    }
    const auto dir = path();
    if (!dir) {
        return std::nullopt;
    }
    return *dir + QLatin1Char('/') + name;
}

}  // namespace orvik::PrivateTempDir
