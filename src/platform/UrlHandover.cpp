#include "platform/UrlHandover.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include "platform/Clock.h"
#include "platform/Env.h"
#include "platform/Files.h"

namespace orvik {

namespace {
// A hand-over carries a few short URLs; anything larger is not ours.
constexpr qint64 kMaxMessage = 64 * 1024;
}  // namespace

UrlHandover::UrlHandover(QString socketName, QObject* parent)
    : QObject(parent), name_(std::move(socketName)) {}

UrlHandover::~UrlHandover() {
    server_.reset();  // its connections count themselves out while the counter still lives
}

QString UrlHandover::defaultSocketName() {
    if (const auto runtime = Env::nonEmpty("XDG_RUNTIME_DIR");
        runtime && QDir::isAbsolutePath(*runtime) && !ownFolderProblem(*runtime, /*othersMayRead=*/false)) {
        return *runtime + QStringLiteral("/orvik/handover.sock");
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/orvik/run/handover.sock");
}

std::optional<QString> UrlHandover::folderProblem(const QString& socketName) {
    const QString folder = QFileInfo(socketName).absolutePath();
    const QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink()) {
        return std::nullopt;
    }
    return ownFolderProblem(folder, /*othersMayRead=*/true);
}

bool UrlHandover::listen() {
    // Our own folder is made private; anyone else's is never touched.
    const QString folder = QFileInfo(name_).absolutePath();
    if (folderProblem(name_) || !ensurePrivateDir(folder) ||
        ownFolderProblem(folder, /*othersMayRead=*/false)) {
        return false;
    }
    // A live instance answers; only a dead socket file may be removed.
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(300)) {
        return false;
    }
    QLocalServer::removeServer(name_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        server_.reset();
        return false;
    }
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

bool UrlHandover::forward(const QString& socketName, const QList<QUrl>& urls, int timeoutMs) {
    // Only to a socket of this user in a folder nobody else controls: the URL may carry a one-time code.
    struct stat st {};
    if (ownFolderProblem(QFileInfo(socketName).absolutePath(), /*othersMayRead=*/false) ||
        ::lstat(QFile::encodeName(socketName).constData(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
        st.st_uid != ::geteuid()) {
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
