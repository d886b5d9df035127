/*
 * Runs the fake HTTP and WebSocket servers against Qt's own clients over local connections. Each
 * test scripts the server's answers first, then lets a client connect and spins until the awaited
 * state is reached. It then compares what the client received with the script, and often what the
 * server recorded with what was sent. Plain sockets take the place of QNetworkAccessManager where
 * the exact bytes or the moment of sending matter.
 */
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpSocket>
#include <QWebSocket>
#include <memory>

#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/FakeWebSocketServer.h"

using namespace orvik::test;
using namespace std::chrono_literals;

namespace {

// A reply that collects its body line by line as it arrives and notes how far the body was when each line
// came.
struct LineReader {
    // Only whole lines are taken while the body arrives, and trimming turns the blank line that
    // ends an event into an empty entry. Both lambdas hold `this`, so a reader must stay where it
    // was built and must not be copied.
    explicit LineReader(QNetworkReply* r) : reply(r) {
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] {
            while (reply->canReadLine()) {
                lines.append(reply->readLine().trimmed());
            }
        });
        // A last line without a newline is left over by the loop above and ends up in `rest`.
        // `finished` is set after that, so a test that waits for it sees the whole body.
        QObject::connect(reply, &QNetworkReply::finished, reply, [this] {
            rest = reply->readAll();
            finished = true;
        });
    }
    // Owns the reply. Deleting it here, while the other fields still exist, also ends both
    // connections before their lambdas could touch a dead reader.
    ~LineReader() { delete reply; }
    QNetworkReply* reply;
    QList<QByteArray> lines;
    QByteArray rest;
    bool finished = false;
};

// What the server sends back for `request`, up to its closing the connection.
QByteArray rawExchange(const FakeHttpServer& server, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(server.url().host(), quint16(server.url().port()));
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { received += socket.readAll(); });
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [&] { closed = true; });
    if (!spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; })) {
        // The ASSERT_ macros return without a value and do not compile in a function that has a
        // result, so the failure is recorded and an empty array returned.
        ADD_FAILURE() << "could not connect";
        return {};
    }
    socket.write(request);
    EXPECT_TRUE(spinUntil([&] { return closed; })) << "the server kept the connection open";
    // Bytes can still sit in the socket's buffer after the close; they are added to what the
    // handler collected.
    return received + socket.readAll();
}

QNetworkRequest jsonRequest(const QUrl& url) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    return request;
}

}  // namespace

TEST(FakeHttpServer, ScriptedAnswersSequencesAndCapturedRequests) {
    FakeHttpServer server;
    server.on("POST", "/api/echo", FakeHttpServer::Reply::json(201, {{"ok", true}}).header("X-Trace", "t1"));
    server.onSequence("GET", "/retry",
                      {FakeHttpServer::Reply::json(503, {}), FakeHttpServer::Reply::json({{"n", 2}})});
    // Declared before the replies so that it outlives them: a reply is a child of its manager,
    // which would otherwise delete it before its unique_ptr does.
    QNetworkAccessManager nam;

    QNetworkRequest post(server.url("/api/echo?a=1&b=two"));
    post.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    post.setRawHeader("Authorization", "Bearer abc");
    std::unique_ptr<QNetworkReply> r1(nam.post(post, QByteArray(R"({"k":"v"})")));
    ASSERT_TRUE(spinUntil([&] { return r1->isFinished(); }));
    EXPECT_EQ(r1->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
    EXPECT_EQ(r1->rawHeader("X-Trace"), "t1");
    EXPECT_EQ(r1->readAll(), R"({"ok":true})");

    const FakeHttpServer::Request seen = server.last("/api/echo");
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.query.queryItemValue("b"), "two");
    // Sent as "Authorization" and found under its lower-case name.
    EXPECT_EQ(seen.header("authorization"), "Bearer abc");
    EXPECT_EQ(seen.json().value("k").toString(), "v");

    QList<int> statuses;
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<QNetworkReply> r(nam.get(QNetworkRequest(server.url("/retry"))));
        ASSERT_TRUE(spinUntil([&] { return r->isFinished(); }));
        statuses << r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }
    EXPECT_EQ(statuses, (QList<int>{503, 200, 200}));  // the last answer repeats

    std::unique_ptr<QNetworkReply> missing(nam.get(QNetworkRequest(server.url("/nothing"))));
    ASSERT_TRUE(spinUntil([&] { return missing->isFinished(); }));
    EXPECT_EQ(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    EXPECT_EQ(server.count("/retry"), 3);
    // Requests without a scripted answer are recorded too: one echo, three retries and the one
    // that got 404.
    EXPECT_EQ(server.requests().size(), 5);
}

TEST(FakeHttpServer, StreamsEventsPieceByPiece) {
    FakeHttpServer server;
    FakeHttpServer::Reply reply = FakeHttpServer::Reply::sse({R"({"token":"a"})"});
    // Pieces are raw body text, unlike the strings given to sse(), so they bring their own "data:
    // " and blank line. This one waits for proceed().
    reply.pieces.append(FakeHttpServer::Piece::heldBack("data: {\"token\":\"b\"}\n\n"));
    reply.pieces.append(FakeHttpServer::Piece{"data: [DONE]\n\n", 1ms});
    server.on("POST", "/api/chat", reply);
    QNetworkAccessManager nam;

    LineReader reader(nam.post(jsonRequest(server.url("/api/chat")), QByteArray("{}")));
    ASSERT_TRUE(spinUntil([&] { return reader.lines.contains(R"(data: {"token":"a"})"); }));
    EXPECT_FALSE(reader.finished);  // the second piece is held back: the body is still open
    EXPECT_EQ(server.openConnections(), 1);

    server.proceed();
    ASSERT_TRUE(spinUntil([&] { return reader.finished; }));
    EXPECT_EQ(reader.reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(reader.lines, (QList<QByteArray>{R"(data: {"token":"a"})", "", R"(data: {"token":"b"})", "",
                                               "data: [DONE]", ""}));
}

TEST(FakeHttpServer, DropsTheConnectionInTheMiddleOfTheBody) {
    // Read off the wire: Qt's own reply may call a chunked body that the server cut after a whole chunk
    // finished, depending on whether it sees the close before it reads the last bytes.
    FakeHttpServer server;
    server.on("POST", "/api/chat", FakeHttpServer::Reply::sse({R"({"token":"a"})"}).droppedMidBody());
    server.on("GET", "/file", FakeHttpServer::Reply::bytes(200, QByteArray(1000, 'x')).droppedMidBody());

    const QByteArray stream = rawExchange(server, "POST /api/chat HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}");
    EXPECT_TRUE(stream.contains("Transfer-Encoding: chunked\r\n")) << stream.toStdString();
    // A complete chunked body closes with a chunk of length 0. Here the stream stops at the line
    // break after the only data chunk; the line break in front of "data:" ends that chunk's size
    // line.
    EXPECT_TRUE(stream.endsWith("\r\ndata: {\"token\":\"a\"}\n\n\r\n"))
        << "no last chunk: " << stream.toStdString();

    const QByteArray file = rawExchange(server, "GET /file HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(file.contains("Content-Length: 1000\r\n")) << file.toStdString();
    const qsizetype body = file.indexOf("\r\n\r\n") + 4;
    // The header announces 1000 bytes and half of them arrive. The body starts 4 bytes after the
    // match, behind the blank line that ends the headers.
    EXPECT_EQ(file.mid(body), QByteArray(500, 'x'));
}

TEST(FakeHttpServer, StalledRequestIsCapturedButNeverAnswered) {
    FakeHttpServer server;
    server.on("POST", "/slow", FakeHttpServer::Reply::stall());
    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> reply(nam.post(jsonRequest(server.url("/slow")), QByteArray("x")));
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(server.last().body, "x");
    EXPECT_FALSE(reply->isFinished());
    EXPECT_EQ(server.openConnections(), 1);
    // The server will not end this exchange, so the client does: abort() finishes the reply with
    // the cancelled error.
    reply->abort();
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
}

TEST(FakeHttpServer, AConnectionCountsAsOpenOnceItsRequestArrived) {
    // Qt's client may open a spare connection it never sends on; waiting for "no open connections" must not
    // wait for that one to time out.
    FakeHttpServer server;
    server.on("POST", "/slow", FakeHttpServer::Reply::stall());
    QTcpSocket spare;
    spare.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(spare.waitForConnected(kHangMs));
    // Leaves the server time to take in the bare connection; without it, a count of 0 could just
    // mean that it had not looked yet.
    settle();
    EXPECT_EQ(server.openConnections(), 0);

    // One byte of body matches the announced length, which makes the request complete.
    spare.write("POST /slow HTTP/1.1\r\nHost: fake\r\nContent-Length: 1\r\n\r\nx");
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(server.openConnections(), 1);
    spare.abort();
    // The server learns of the abort through its own socket, so the count drops a little later.
    EXPECT_TRUE(spinUntil([&] { return server.openConnections() == 0; }));
}

TEST(FakeWebSocketServer, ScriptedFramesCloseCodeAndCapturedMessages) {
    using Step = FakeWebSocketServer::Step;
    FakeWebSocketServer server;
    // Sending and waiting alternate: "hello" goes out, the client's "start" releases the two
    // bytes, and its "pcm" releases the close.
    server.setScript({Step::sendText("hello"), Step::awaitMessage(),
                      Step::sendBinary(QByteArray("\x01\x02", 2)), Step::awaitMessage(),
                      Step::close(QWebSocketProtocol::CloseCodePolicyViolated, "bye")});

    QWebSocket client;
    QStringList texts;
    QList<QByteArray> frames;
    bool closed = false;
    // The answer is sent from inside the handler because the script waits for it. Without this one
    // or the one below, the server would not reach its closing step and the test would wait in
    // vain.
    QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString& t) {
        texts << t;
        client.sendTextMessage("start");
    });
    QObject::connect(&client, &QWebSocket::binaryMessageReceived, [&](const QByteArray& b) {
        frames << b;
        client.sendBinaryMessage("pcm");
    });
    QObject::connect(&client, &QWebSocket::disconnected, [&] { closed = true; });
    QNetworkRequest request(server.url("/tts?voice=v1"));
    request.setRawHeader("X-Api-Key", "k-1");
    client.open(request);

    ASSERT_TRUE(spinUntil([&] { return closed; }));
    EXPECT_EQ(texts, QStringList{"hello"});
    EXPECT_EQ(frames, QList<QByteArray>{QByteArray("\x01\x02", 2)});
    EXPECT_EQ(client.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    EXPECT_EQ(client.closeReason(), "bye");

    const auto received = server.received();
    // Stops the test before the indexing below could run past the end of a shorter list.
    ASSERT_EQ(received.size(), 2);
    EXPECT_FALSE(received[0].binary);
    EXPECT_EQ(received[0].text, "start");
    EXPECT_TRUE(received[1].binary);
    EXPECT_EQ(received[1].data, "pcm");
    ASSERT_EQ(server.handshakes().size(), 1);
    EXPECT_EQ(server.handshakes()[0].url.path(), "/tts");
    EXPECT_EQ(server.handshakes()[0].header("x-api-key"), "k-1");
}
