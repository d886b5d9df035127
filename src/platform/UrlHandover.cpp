#include "platform/UrlHandover.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include "platform/Files.h"

namespace orvik {

namespace {
// A hand-over carries a few short URLs; anything larger is not ours.
constexpr qint64 kMaxMessage = 64 * 1024;
}  // namespace

UrlHandover::UrlHandover(QString socketName, QObject* parent)
    : QObject(parent), name_(std::move(socketName)) {}

UrlHandover::~UrlHandover() = default;

QString UrlHandover::defaultSocketName() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) {
        dir = QDir::tempPath() + QStringLiteral("/orvik-") + qEnvironmentVariable("USER");
    }
    return dir + QStringLiteral("/orvik/handover.sock");
}

bool UrlHandover::listen() {
    const QString folder = QFileInfo(name_).absolutePath();
    if (!ensurePrivateDir(folder)) {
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
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->bytesAvailable() > kMaxMessage) {
                    socket->abort();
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
                emit urlsReceived(urls);
            });
        }
    });
    return true;
}

bool UrlHandover::forward(const QString& socketName, const QList<QUrl>& urls, int timeoutMs) {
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
