/*
 * Plays a fixed list of steps to each client that connects. A Session per connection runs the
 * steps until one has to wait, and an incoming message or a timer sets it going again. Handshakes,
 * messages and close codes of all connections are collected in the server, where the waitFor
 * functions watch their totals while running the event loop.
 */
#include "FakeWebSocketServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace orvik::test {

namespace {

// The condition is tested before the deadline, so one already met succeeds even with a zero
// timeout.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return done();
}

}  // namespace

FakeWebSocketServer::Step FakeWebSocketServer::Step::sendText(const QString& text) {
    Step s;
    s.kind = Kind::text;
    s.text = text;
    return s;
}

FakeWebSocketServer::Step FakeWebSocketServer::Step::sendBinary(const QByteArray& data) {
    Step s;
    s.kind = Kind::binary;
    s.data = data;
    return s;
}

FakeWebSocketServer::Step FakeWebSocketServer::Step::awaitMessage() {
    Step s;
    s.kind = Kind::awaitMessage;
    return s;
}

FakeWebSocketServer::Step FakeWebSocketServer::Step::wait(std::chrono::milliseconds pause) {
    Step s;
    s.kind = Kind::pause;
    s.pause = pause;
    return s;
}

FakeWebSocketServer::Step FakeWebSocketServer::Step::close(QWebSocketProtocol::CloseCode code,
                                                           const QString& reason) {
    Step s;
    s.kind = Kind::close;
    s.code = code;
    // The close reason travels in the same field as a message's text.
    s.text = reason;
    return s;
}

// One client connection walking through the script.
class FakeWebSocketServer::Session : public QObject {
public:
    // The socket owns the session, so deleting it also cancels a pending pause. The handlers are
    // connected before run(), which may send the first steps at once.
    Session(QWebSocket* socket, FakeWebSocketServer* server, QList<Step> script)
        : QObject(socket), socket_(socket), server_(server), script_(std::move(script)) {
        connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
            // A text message also carries its UTF-8 bytes, so tests can compare bytes for either
            // kind.
            record(Message{false, text, text.toUtf8()});
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& data) {
            record(Message{true, {}, data});
        });
        connect(socket, &QWebSocket::disconnected, this, [this] {
            server_->closeCodes_.append(int(socket_->closeCode()));
            socket_->deleteLater();
        });
        run();
    }

private:
    void record(const Message& message) {
        server_->received_.append(message);
        ++arrived_;
        // A message that arrives during a pause is only counted; running on here would cut the
        // pause short.
        if (waiting_) {
            waiting_ = false;
            run();
        }
    }

    // Continues from `next_` and returns at a step that must wait. When the script runs out, the
    // connection stays open.
    void run() {
        while (next_ < script_.size()) {
            const Step& step = script_.at(next_++);
            switch (step.kind) {
                case Step::Kind::text:
                    socket_->sendTextMessage(step.text);
                    break;
                case Step::Kind::binary:
                    socket_->sendBinaryMessage(step.data);
                    break;
                case Step::Kind::awaitMessage:
                    // Messages that came early count: with two arrived and none consumed, the next
                    // two awaits pass without waiting.
                    if (consumed_ < arrived_) {
                        ++consumed_;
                        break;
                    }
                    // Steps back so that the same await runs again once a message arrives, and
                    // consumes it then.
                    --next_;
                    waiting_ = true;
                    return;
                case Step::Kind::pause:
                    // `next_` is already past the pause, so the timer resumes with the step after
                    // it.
                    QTimer::singleShot(step.pause, this, [this] { run(); });
                    return;
                case Step::Kind::close:
                    socket_->close(step.code, step.text);
                    // Steps after a close are not run.
                    return;
            }
        }
    }

    QWebSocket* socket_;
    FakeWebSocketServer* server_;
    QList<Step> script_;
    qsizetype next_ = 0;
    int arrived_ = 0;
    int consumed_ = 0;
    bool waiting_ = false;
};

FakeWebSocketServer::FakeWebSocketServer(QObject* parent)
    : QObject(parent),
      server_(new QWebSocketServer(QStringLiteral("fake"), QWebSocketServer::NonSecureMode, this)) {
    connect(server_, &QWebSocketServer::newConnection, this, &FakeWebSocketServer::accept);
    if (!server_->listen(QHostAddress::LocalHost, 0)) {
        qFatal("FakeWebSocketServer: cannot listen on 127.0.0.1: %s", qPrintable(server_->errorString()));
    }
}

// Sessions write to this server's lists when a socket disconnects. Left to `server_`, a child
// object, the sockets would go only after those lists were destroyed.
FakeWebSocketServer::~FakeWebSocketServer() {
    for (const QPointer<QWebSocket>& socket : sockets_) {
        if (socket) {
            socket->abort();
            delete socket;
        }
    }
}

QUrl FakeWebSocketServer::url(const QString& path) const {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(server_->serverPort()).arg(path));
}

// Counts messages of all connections together since the start, as the two waits below do for
// closes and handshakes.
bool FakeWebSocketServer::waitForMessages(int n, std::chrono::milliseconds timeout) {
    return waitUntil([&] { return received_.size() >= n; }, timeout);
}

bool FakeWebSocketServer::waitForCloses(int n, std::chrono::milliseconds timeout) {
    return waitUntil([&] { return closeCodes_.size() >= n; }, timeout);
}

bool FakeWebSocketServer::waitForConnections(int n, std::chrono::milliseconds timeout) {
    return waitUntil([&] { return handshakes_.size() >= n; }, timeout);
}

void FakeWebSocketServer::accept() {
    while (QWebSocket* socket = server_->nextPendingConnection()) {
        Handshake handshake;
        handshake.url = socket->requestUrl();
        const QNetworkRequest request = socket->request();
        for (const QByteArray& name : request.rawHeaderList()) {
            // Names are stored in lower case, so lookups must use lower case too.
            handshake.headers.insert(name.toLower(), request.rawHeader(name));
        }
        handshakes_.append(handshake);
        sockets_.removeAll(nullptr);
        sockets_.append(socket);
        // The session gets its own copy of the script, so a script set later applies to later
        // connections only.
        new Session(socket, this, script_);
    }
}

}  // namespace orvik::test
