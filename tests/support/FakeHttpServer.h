#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <functional>
#include <optional>

#include "support/Hang.h"

class QTcpSocket;

namespace orvik::test {

// A scripted HTTP/1.1 server on 127.0.0.1 with an ephemeral port. Answers are set per method and path (a
// sequence serves retries); every request is captured. A reply can stream its body in pieces with pauses
// (server-sent events), drop the connection in the middle of the body, or never answer at all.
// Every answer closes its connection, so one connection carries exactly one request.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path;  // without the query
        QUrlQuery query;
        QHash<QByteArray, QByteArray> headers;  // names lower-cased
        QByteArray body;

        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
        bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
        // The body as a JSON object; an empty object when it is not one.
        QJsonObject json() const;
    };

    struct Piece {
        QByteArray bytes;
        std::chrono::milliseconds pauseBefore{0};
        // A held piece waits for proceed() instead of a timer, so a test can look between two pieces.
        bool held = false;

        static Piece heldBack(const QByteArray& bytes) {
            return Piece{bytes, std::chrono::milliseconds(0), true};
        }
    };

    struct Reply {
        enum class Ending { complete, dropMidBody, stall };

        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        // A whole body is sent with Content-Length; pieces are sent with chunked encoding, one chunk each.
        QByteArray body;
        QList<Piece> pieces;
        // DropMidBody: with a whole body, sends half of it and closes; with pieces, closes after the last
        // piece without the final chunk. Stall: sends nothing at all and keeps the connection open.
        Ending ending = Ending::complete;

        static Reply json(int status, const QJsonObject& body);
        static Reply json(const QJsonObject& body) { return json(200, body); }
        static Reply bytes(int status, const QByteArray& body, const QByteArray& contentType = "text/plain");
        // A server-sent-event body: one "data: <event>\n\n" piece per event, each after `pause`.
        static Reply sse(const QList<QByteArray>& events,
                         std::chrono::milliseconds pause = std::chrono::milliseconds(5));
        static Reply stall();
        Reply& header(const QByteArray& name, const QByteArray& value);
        Reply& droppedMidBody();
    };

    using Handler = std::function<Reply(const Request&)>;

    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>" without a trailing "/".
    QString base() const;
    QUrl url(const QString& pathAndQuery = {}) const;

    // Every request to method + path gets this answer (replacing earlier scripts for it).
    void on(const QByteArray& method, const QString& path, Reply reply);
    // The answers in order, one per request; the last one repeats.
    void onSequence(const QByteArray& method, const QString& path, QList<Reply> replies);
    // The answer is computed per request.
    void onHandler(const QByteArray& method, const QString& path, Handler handler);
    // Requests without a script get 404 {"error":"not_found"}.

    QList<Request> requests() const { return requests_; }
    QList<Request> requests(const QString& path) const;
    int count(const QString& path) const { return int(requests(path).size()); }
    // The last request to `path` (or to any path); an empty request when none came.
    Request last(const QString& path = {}) const;
    void clearRequests() { requests_.clear(); }

    // Runs the event loop until `n` requests in all have arrived or `timeout` has passed.
    bool waitForRequests(int n, std::chrono::milliseconds timeout = kHang);
    // Connections whose request arrived and that are still open (a stalled answer, one still streaming, or
    // one the client has not closed yet). A connection that never sent a request does not count.
    int openConnections() const;
    // Sends the held pieces that streams are waiting on now (one per stream).
    void proceed();

signals:
    void requestReceived(const FakeHttpServer::Request& request);

private:
    struct Script {
        QList<Reply> sequence;
        int served = 0;
        Handler handler;
    };
    class Connection;

    Reply replyFor(const Request& request);
    void accept();

    QTcpServer server_;
    QHash<QString, Script> scripts_;  // key: "METHOD path"
    QList<Request> requests_;
    QList<QPointer<QTcpSocket>> sockets_;
    QList<std::function<void()>> held_;
};

}  // namespace orvik::test
