/*
 * Streams an HTTP answer to each loopback reader under backpressure. The constructor enlarges the
 * fill and starts listening; accept() gives every new socket one closure, run when bytes arrive
 * and again when queued bytes have left, which sends the head once and then tops up the queue. The
 * byte count and the limit belong to the server, not to a connection, so all readers draw on one
 * budget.
 */
#include "support/EndlessHttpServer.h"

#include <QTcpSocket>

namespace orvik::test {

namespace {
// What the server keeps queued for a reader at most.
constexpr qint64 kQueued = 1 << 20;
}  // namespace

EndlessHttpServer::EndlessHttpServer(QByteArray headers, QByteArray fill, qint64 limit, QObject* parent)
    : QObject(parent), headers_(std::move(headers)), fill_(std::move(fill)), limit_(limit) {
    // Doubling keeps the pattern whole: 3 bytes grow to 98304. `fill` needs at least one byte,
    // since doubling nothing never ends the loop.
    while (fill_.size() < 64 * 1024) {
        fill_ += fill_;
    }
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, &EndlessHttpServer::accept);
}

EndlessHttpServer::~EndlessHttpServer() = default;

QByteArray EndlessHttpServer::gigabyteLength() {
    return "Content-Type: application/json\r\nContent-Length: 1073741824\r\n";
}

QByteArray EndlessHttpServer::untilClosed(const QByteArray& contentType) {
    return "Content-Type: " + contentType + "\r\nConnection: close\r\n";
}

QString EndlessHttpServer::base() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

void EndlessHttpServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Both connections below copy the closure, so the flag sits behind a pointer they share.
        auto started = std::make_shared<bool>(false);
        auto more = [this, socket, started] {
            if (!*started) {
                // Answer once the request's head is in; its body is not waited for.
                if (!socket->peek(64 * 1024).contains("\r\n\r\n")) {
                    return;
                }
                *started = true;
                socket->write("HTTP/1.1 200 OK\r\n" + headers_ + "\r\n");
            }
            socket->readAll();
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kQueued &&
                   sent_ < limit_) {
                // The last piece is cut to what the limit leaves, so sent_ ends exactly on it.
                const QByteArray piece =
                    fill_.left(qsizetype(std::min<qint64>(fill_.size(), limit_ - sent_)));
                socket->write(piece);
                sent_ += piece.size();
            }
            if (sent_ >= limit_) {
                // Queued bytes still go out before the socket closes.
                socket->disconnectFromHost();
            }
        };
        connect(socket, &QTcpSocket::readyRead, socket, more);
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
    }
}

}  // namespace orvik::test
