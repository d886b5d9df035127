/*
 * Accepts loopback connections and gives each a Connection, which gathers one request, records it,
 * asks replyFor() for the scripted answer and writes that out whole or in chunks. Scripts,
 * captured requests and held pieces live in the server and are shared by its connections.
 * Everything runs from the event loop, so a test has to keep events flowing, for example through
 * waitForRequests(). Held pieces move only when proceed() is called.
 */
#include "FakeHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

namespace orvik::test {

namespace {

// A status not listed still goes out with a valid status line, so 502 becomes "HTTP/1.1 502
// Status".
QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 307:
            return "Temporary Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// The method is upper-cased and the path kept as it is: "post" with "/a" gives "POST /a".
// Registration and lookup both go through here, so they cannot drift apart.
QString scriptKey(const QByteArray& method, const QString& path) {
    return QString::fromLatin1(method.toUpper()) + QLatin1Char(' ') + path;
}

}  // namespace

// Malformed JSON and a top-level array both end up as the empty object.
QJsonObject FakeHttpServer::Request::json() const {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    return doc.isObject() ? doc.object() : QJsonObject{};
}

FakeHttpServer::Reply FakeHttpServer::Reply::json(int status, const QJsonObject& body) {
    return bytes(status, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
}

FakeHttpServer::Reply FakeHttpServer::Reply::bytes(int status, const QByteArray& body,
                                                   const QByteArray& contentType) {
    Reply r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray(contentType)));
    return r;
}

FakeHttpServer::Reply FakeHttpServer::Reply::sse(const QList<QByteArray>& events,
                                                 std::chrono::milliseconds pause) {
    Reply r;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/event-stream")));
    for (const QByteArray& event : events) {
        // The blank line ends the event. A payload should be a single line, since a client reads a
        // new line inside it as another field.
        r.pieces.append(Piece{"data: " + event + "\n\n", pause});
    }
    return r;
}

FakeHttpServer::Reply FakeHttpServer::Reply::stall() {
    Reply r;
    r.ending = Ending::stall;
    return r;
}

FakeHttpServer::Reply& FakeHttpServer::Reply::header(const QByteArray& name, const QByteArray& value) {
    // Appends without replacing, so adding a Content-Type to a json() reply sends that header
    // twice.
    headers.append(qMakePair(name, value));
    return *this;
}

FakeHttpServer::Reply& FakeHttpServer::Reply::droppedMidBody() {
    ending = Ending::dropMidBody;
    return *this;
}

// Set on a socket once its request has arrived. Qt's client opens spare connections that may never carry a
// request and closes them only after a while, so those do not count as open.
constexpr const char* kCarriesRequest = "orvikTestCarriesRequest";

// One accepted connection: reads one request, answers it by its script, then closes.
class FakeHttpServer::Connection : public QObject {
public:
    // The socket owns this object, so the deleteLater() on disconnect also ends the Connection and
    // its pending timers.
    Connection(QTcpSocket* socket, FakeHttpServer* server)
        : QObject(socket), socket_(socket), server_(server) {
        connect(socket, &QTcpSocket::readyRead, this, &Connection::readMore);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void readMore() {
        // A request may arrive in several fragments, so bytes pile up here until the head and then
        // the body are complete. Once answered, later bytes are still read but no longer looked
        // at.
        buffer_ += socket_->readAll();
        if (answered_) {
            return;
        }
        if (!headerParsed_) {
            const qsizetype end = buffer_.indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            parseHead(buffer_.left(end));
            // The 4 bytes are the blank line "\r\n\r\n"; after this the buffer holds body bytes
            // only.
            buffer_.remove(0, end + 4);
            headerParsed_ = true;
        }
        // With a Content-Length of 10 and 4 bytes buffered, this waits for the next readyRead.
        // Without that header the length is 0 and the request is answered at once with an empty
        // body.
        if (buffer_.size() < contentLength_) {
            return;
        }
        request_.body = buffer_.left(contentLength_);
        answered_ = true;
        socket_->setProperty(kCarriesRequest, true);
        // The request is recorded and announced before the reply is looked up, so a handler finds
        // it in requests(), and a directly connected slot can still script the answer to it.
        server_->requests_.append(request_);
        emit server_->requestReceived(request_);
        send(server_->replyFor(request_));
    }

    // "GET /a?x=1 HTTP/1.1" gives the method GET, the path "/a" and the query x=1. Lines are split
    // at '\n', and trimming removes the '\r' left on them.
    void parseHead(const QByteArray& head) {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        request_.method = start.value(0);
        // The made-up host turns the request target into a full URL that QUrl can take apart.
        const QUrl target(QString::fromUtf8("http://fake" + start.value(1)));
        request_.path = target.path();
        request_.query = QUrlQuery(target);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) {
                request_.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                        lines[i].mid(colon + 1).trimmed());
            }
        }
        contentLength_ = request_.header("content-length").toLongLong();
    }

    void send(const Reply& reply) {
        // Nothing is written and nothing is closed, so the client waits until it gives up or the
        // server is destroyed.
        if (reply.ending == Reply::Ending::stall) {
            return;
        }
        // Pieces take precedence over `body`. A reply with an empty event list counts as a whole,
        // empty body.
        const bool streamed = !reply.pieces.isEmpty();
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
        for (const auto& [name, value] : reply.headers) {
            head += name + ": " + value + "\r\n";
        }
        // The length is that of the full body even when half is withheld; the mismatch is how the
        // client notices the loss.
        head += streamed ? QByteArray("Transfer-Encoding: chunked\r\n")
                         : "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket_->write(head);
        if (!streamed) {
            const bool drop = reply.ending == Reply::Ending::dropMidBody;
            // An 11-byte body is cut to 5 bytes. An empty body has nothing to lose, so dropping it
            // looks like a complete answer.
            socket_->write(drop ? reply.body.left(reply.body.size() / 2) : reply.body);
            // Closes only after the pending bytes have been written.
            socket_->disconnectFromHost();
            return;
        }
        pieces_ = reply.pieces;
        dropAtEnd_ = reply.ending == Reply::Ending::dropMidBody;
        nextPiece();
    }

    // Pieces go out one by one on short real timers, so the client sees them arrive apart.
    void nextPiece() {
        if (pieces_.isEmpty()) {
            // The zero-length chunk marks a complete body; leaving it out makes the close look
            // like a lost connection.
            if (!dropAtEnd_) {
                socket_->write("0\r\n\r\n");
            }
            socket_->disconnectFromHost();
            return;
        }
        const Piece piece = pieces_.takeFirst();
        // A held write sits in the server's list and can outlive its connection, hence the guard.
        // The bytes are copied because `piece` is gone by then.
        auto write = [this, guard = QPointer<Connection>(this), bytes = piece.bytes] {
            if (!guard) {
                return;
            }
            // An empty chunk would end the body, so an empty piece sends nothing and acts only as
            // a pause.
            if (!bytes.isEmpty()) {
                // Chunk sizes are hexadecimal: 26 bytes are announced as "1a".
                socket_->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
                socket_->flush();
            }
            nextPiece();
        };
        // A held piece ignores its pauseBefore.
        if (piece.held) {
            server_->held_.append(write);
        } else {
            QTimer::singleShot(piece.pauseBefore, this, write);
        }
    }

    QTcpSocket* socket_;
    FakeHttpServer* server_;
    QByteArray buffer_;
    bool headerParsed_ = false;
    bool answered_ = false;
    qint64 contentLength_ = 0;
    Request request_;
    QList<Piece> pieces_;
    bool dropAtEnd_ = false;
};

FakeHttpServer::FakeHttpServer(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &FakeHttpServer::accept);
    // Port 0 lets the system choose a free port, so servers can run side by side.
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
        qFatal("FakeHttpServer: cannot listen on 127.0.0.1: %s", qPrintable(server_.errorString()));
    }
}

// Connections point back to this server and are deleted with their sockets, so this happens while
// the members they use still exist.
FakeHttpServer::~FakeHttpServer() {
    for (const QPointer<QTcpSocket>& socket : sockets_) {
        if (socket) {
            socket->abort();
            delete socket;
        }
    }
}

quint16 FakeHttpServer::port() const {
    return server_.serverPort();
}

QString FakeHttpServer::base() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QUrl FakeHttpServer::url(const QString& pathAndQuery) const {
    return QUrl(base() + pathAndQuery);
}

void FakeHttpServer::on(const QByteArray& method, const QString& path, Reply reply) {
    // A single reply is a sequence of one, which repeats. Inserting a new script also starts its
    // count again from 0.
    scripts_.insert(scriptKey(method, path), Script{{std::move(reply)}, 0, {}});
}

void FakeHttpServer::onSequence(const QByteArray& method, const QString& path, QList<Reply> replies) {
    scripts_.insert(scriptKey(method, path), Script{std::move(replies), 0, {}});
}

void FakeHttpServer::onHandler(const QByteArray& method, const QString& path, Handler handler) {
    scripts_.insert(scriptKey(method, path), Script{{}, 0, std::move(handler)});
}

QList<FakeHttpServer::Request> FakeHttpServer::requests(const QString& path) const {
    QList<Request> out;
    for (const Request& r : requests_) {
        if (r.path == path) {
            out.append(r);
        }
    }
    return out;
}

FakeHttpServer::Request FakeHttpServer::last(const QString& path) const {
    const QList<Request> list = path.isEmpty() ? requests_ : requests(path);
    return list.isEmpty() ? Request{} : list.last();
}

// Counts all captured requests, not new ones: with one already recorded, waiting for 1 returns at
// once and the next needs 2. clearRequests() restarts the count.
bool FakeHttpServer::waitForRequests(int n, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    while (requests_.size() < n && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return requests_.size() >= n;
}

int FakeHttpServer::openConnections() const {
    int n = 0;
    for (const QPointer<QTcpSocket>& socket : sockets_) {
        n += socket && socket->state() == QAbstractSocket::ConnectedState &&
                     socket->property(kCarriesRequest).toBool()
                 ? 1
                 : 0;
    }
    return n;
}

void FakeHttpServer::proceed() {
    // The list is emptied first because sending a piece may queue the stream's next held one. Two
    // held pieces in a row therefore need two calls.
    const QList<std::function<void()>> held = std::exchange(held_, {});
    for (const auto& send : held) {
        send();
    }
}

FakeHttpServer::Reply FakeHttpServer::replyFor(const Request& request) {
    auto it = scripts_.find(scriptKey(request.method, request.path));
    if (it == scripts_.end()) {
        return Reply::json(404, QJsonObject{{"error", "not_found"}});
    }
    Script& script = it.value();
    // A handler wins over a sequence.
    if (script.handler) {
        return script.handler(request);
    }
    if (script.sequence.isEmpty()) {
        return Reply::json(404, QJsonObject{{"error", "not_found"}});
    }
    // With three replies, requests get indexes 0, 1, 2 and then 2 again. The empty case is handled
    // above, as it would give -1.
    const int index = std::min<int>(script.served++, int(script.sequence.size()) - 1);
    return script.sequence.at(index);
}

void FakeHttpServer::accept() {
    // One signal may stand for several waiting connections, so all are taken. Entries of deleted
    // sockets are cleared out on the way.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        sockets_.removeAll(nullptr);
        sockets_.append(socket);
        new Connection(socket, this);
    }
}

}  // namespace orvik::test
