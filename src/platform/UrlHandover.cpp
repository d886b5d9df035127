#include "platform/UrlHandover.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Clock.h"
#include "platform/Env.h"
#include "platform/Files.h"

namespace orvik {

namespace {
// A hand-over carries a few short URLs; anything larger is not ours.
constexpr qint64 kMaxMessage = 64 * 1024;

// The runtime folder when it is this user's own and private, else none.
std::optional<QString> privateRuntimeFolder() {
    if (const auto runtime = Env::nonEmpty("XDG_RUNTIME_DIR");
        runtime && QDir::isAbsolutePath(*runtime) && !ownFolderProblem(*runtime, /*othersMayRead=*/false)) {
        return *runtime;
    }
    return std::nullopt;
}

QString cacheFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

enum class Lock { held, busy, unusable };

// An exclusive lock on the file at `path`, kept in `into` for as long as the descriptor stays open; the
// system lets go of it however the process ends, so no stale lock outlives an instance. The lock's folder
// must be this user's and writable by nobody else, and the file a regular file of this user.
Lock takeLock(const QString& path, FileDescriptor& into, QString& why) {
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    if (const auto problem = ownFolderProblem(folder, /*othersMayRead=*/true)) {
        why = *problem;
        return Lock::unusable;
    }
    FileDescriptor fd(::open(QFile::encodeName(path).constData(),
                             O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        why = QStringLiteral("%1 cannot be used as a lock file").arg(path);
        return Lock::unusable;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return Lock::busy;
        }
        why =
            QStringLiteral("%1 cannot be locked: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return Lock::unusable;
    }
    into = std::move(fd);
    return Lock::held;
}

// Whether `socketName` is a socket of this user in a folder nobody else controls: the only kind spoken to, as
// what is sent may carry a one-time code.
bool ownSocket(const QString& socketName) {
    struct stat st {};
    return !ownFolderProblem(QFileInfo(socketName).absolutePath(), /*othersMayRead=*/false) &&
           ::lstat(QFile::encodeName(socketName).constData(), &st) == 0 && S_ISSOCK(st.st_mode) &&
           st.st_uid == ::geteuid();
}

// Whether an instance of this user listens at `socketName`.
bool answers(const QString& socketName) {
    if (!ownSocket(socketName)) {
        return false;
    }
    QLocalSocket probe;
    probe.connectToServer(socketName);
    return probe.waitForConnected(300);
}

}  // namespace

UrlHandover::UrlHandover(QString socketName, QObject* parent)
    : QObject(parent), names_{std::move(socketName)} {}

UrlHandover::UrlHandover(QStringList socketNames, QStringList lockPaths, QObject* parent)
    : QObject(parent), names_(std::move(socketNames)), lockPaths_(std::move(lockPaths)) {}

UrlHandover::~UrlHandover() {
    server_.reset();  // its connections count themselves out while the counter still lives
}

QStringList UrlHandover::defaultSocketNames() {
    QStringList names;
    if (const auto runtime = privateRuntimeFolder()) {
        names << *runtime + QStringLiteral("/orvik/handover.sock");
    }
    names << cacheFolder() + QStringLiteral("/orvik/run/handover.sock");
    return names;
}

QStringList UrlHandover::defaultLockPaths() {
    QStringList paths;
    if (const auto runtime = privateRuntimeFolder()) {
        paths << *runtime + QStringLiteral("/orvik.lock");
    }
    paths << cacheFolder() + QStringLiteral("/orvik.lock");
    paths.removeDuplicates();
    return paths;
}

std::optional<QString> UrlHandover::folderProblem(const QString& socketName) {
    const QString folder = QFileInfo(socketName).absolutePath();
    const QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink()) {
        return std::nullopt;
    }
    return ownFolderProblem(folder, /*othersMayRead=*/true);
}

UrlHandover::Claim UrlHandover::claim() {
    problems_.clear();
    if (lock_.get() < 0) {
        // The lock is held at the first place that can be used; the later places are only tried, as an
        // instance started where the earlier ones were missing holds its lock there.
        for (const QString& path : std::as_const(lockPaths_)) {
            FileDescriptor tried;
            QString why;
            switch (takeLock(path, lock_.get() < 0 ? lock_ : tried, why)) {
                case Lock::busy:
                    lock_ = FileDescriptor();
                    lockPath_.clear();
                    return Claim::otherInstance;
                case Lock::unusable:
                    problems_ << why;
                    break;
                case Lock::held:
                    if (lockPath_.isEmpty()) {
                        lockPath_ = path;
                    }
                    break;
            }
        }
    }
    const bool locked = lock_.get() >= 0;
    if (server_) {
        return Claim::listening;
    }
    // An instance listening at any of the places (one that started while an earlier place was unusable, or an
    // older build without the lock) is the one instance.
    for (const QString& name : std::as_const(names_)) {
        if (answers(name)) {
            return Claim::otherInstance;
        }
    }
    for (const QString& name : std::as_const(names_)) {
        if (listenAt(name)) {
            listening_ = name;
            return Claim::listening;
        }
    }
    return locked ? Claim::lockOnly : Claim::unguarded;
}

bool UrlHandover::listenAt(const QString& name) {
    // Our own folder is made private; anyone else's is never touched.
    const QString folder = QFileInfo(name).absolutePath();
    if (const auto why = folderProblem(name)) {
        problems_ << *why;
        return false;
    }
    if (!ensurePrivateDir(folder)) {
        problems_ << QStringLiteral("%1 cannot be made").arg(folder);
        return false;
    }
    if (const auto why = ownFolderProblem(folder, /*othersMayRead=*/false)) {
        problems_ << *why;
        return false;
    }
    // Only a dead socket (or a stray file) is removed where the socket goes; a folder there is left alone.
    struct stat st {};
    if (::lstat(QFile::encodeName(name).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        problems_ << QStringLiteral("%1 is a folder").arg(name);
        return false;
    }
    QLocalServer::removeServer(name);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        problems_ << QStringLiteral("%1: %2").arg(name, server->errorString());
        return false;
    }
    server_ = std::move(server);
    connect(server_.get(), &QLocalServer::newConnection, this, &UrlHandover::accept);
    return true;
}

void UrlHandover::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (open_ >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++open_;
        connect(socket, &QObject::destroyed, this, [this] { --open_; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that says nothing within the time is let go.
        Clock::shared().singleShot(kIdle, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > kMaxMessage) {
                socket->abort();
                socket->deleteLater();
                return;
            }
            if (!socket->canReadLine()) {
                return;
            }
            QList<QUrl> urls;
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine().trimmed();
                if (line.isEmpty()) {
                    break;
                }
                urls << QUrl(QString::fromUtf8(line));
            }
            socket->write("ok\n");
            socket->flush();
            // One message per connection: closed once the answer is out.
            socket->disconnectFromServer();
            emit urlsReceived(urls);
        });
    }
}

bool UrlHandover::forward(const QStringList& socketNames, const QList<QUrl>& urls, int timeoutMs) {
    return std::any_of(socketNames.begin(), socketNames.end(),
                       [&](const QString& name) { return forward(name, urls, timeoutMs); });
}

bool UrlHandover::forward(const QString& socketName, const QList<QUrl>& urls, int timeoutMs) {
    if (!ownSocket(socketName)) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(socketName);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    QByteArray message;
    for (const QUrl& url : urls) {
        message += url.toEncoded() + '\n';
    }
    message += '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs) || !socket.waitForReadyRead(timeoutMs)) {
        return false;
    }
    return socket.readLine().trimmed() == "ok";
}

}  // namespace orvik
