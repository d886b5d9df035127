#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <functional>
#include <string_view>
#include <thread>

#include "platform/HttpClient.h"
#include "platform/OpenSockets.h"
#include "support/Await.h"
#include "support/BytesRead.h"
#include "support/EndlessHttpServer.h"
#include "support/FakeClock.h"
#include "support/FakeHttpServer.h"
#include "support/FloodHttpServer.h"
#include "support/HeapInUse.h"
#include "support/PeakMemory.h"
#include "support/SlowLineReader.h"
#include "support/TempHome.h"

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;
using Route = FloodHttpServer::Route;

TEST(HttpClient, JsonPostAndGetReturnAnyStatusAsAnAnswer) {
    FakeHttpServer server;
    server.on("POST", "/api/echo", Reply::json(401, {{"error", "login_required"}}));
    server.on("GET", "/api/bootstrap", Reply::json({{"version", 3}}));
    HttpClient client;

    HttpRequest post(server.url("/api/echo?x=1"));
    post.header("Authorization", "Bearer t");
    const HttpResponse refused = await(client.postJson(post, {{"message", "你好"}}));
    EXPECT_TRUE(refused.answered());
    EXPECT_FALSE(refused.isSuccess());
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.jsonObject()->value("error").toString(), "login_required");
    EXPECT_EQ(refused.header("content-type"), "application/json");
    const auto seen = server.last("/api/echo");
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.header("content-type"), "application/json");
    EXPECT_EQ(seen.body, QString(R"({"message":"你好"})").toUtf8());

    const HttpResponse got = await(client.getJson(server.url("/api/bootstrap")));
    EXPECT_TRUE(got.isSuccess());
    EXPECT_EQ(got.jsonObject()->value("version").toInt(), 3);
    EXPECT_EQ(server.last("/api/bootstrap").header("accept"), "application/json");
    EXPECT_EQ(server.last("/api/bootstrap").body, "");
}

TEST(HttpClient, RefusesUnusableAddressesBeforeSending) {
    HttpClient client;
    const struct {
        const char* url;
        NetError expected;
    } cases[] = {
        {"/api/sync", NetError::badAddress},
        {"", NetError::badAddress},
        {"file:///etc/passwd", NetError::badAddress},
        {"ftp://127.0.0.1/x", NetError::badAddress},
        {"http://example.com/api", NetError::insecureAddress},
        {"http://10.0.0.1:8080/api", NetError::insecureAddress},
    };
    for (const auto& c : cases) {
        const HttpResponse r = await(client.send(QUrl(QString::fromUtf8(c.url))));
        EXPECT_EQ(r.error, c.expected) << c.url;
        EXPECT_EQ(r.status, 0) << c.url;
        EXPECT_FALSE(r.errorText.isEmpty()) << c.url;
    }
    for (const char* host : {"127.0.0.1", "127.3.4.5", "::1", "localhost", "LocalHost"}) {
        EXPECT_TRUE(HttpClient::isLoopbackHost(QString::fromUtf8(host))) << host;
    }
    for (const char* host : {"example.com", "10.0.0.1", "localhost.example.com", "128.0.0.1"}) {
        EXPECT_FALSE(HttpClient::isLoopbackHost(QString::fromUtf8(host))) << host;
    }
}

TEST(HttpClient, StreamsLinesAsTheyArriveAndCanStopEarly) {
    FakeHttpServer server;
    Reply sse = Reply::sse({R"({"token":"你"})"});
    sse.pieces.append(FakeHttpServer::Piece::heldBack("data: b\r\n\r\ntail-without-break"));
    server.on("POST", "/api/chat", sse);
    HttpClient client;

    QList<QByteArray> lines;
    HttpRequest request(server.url("/api/chat"));
    request.method = "POST";
    Pending<HttpResponse> pending(client.streamLines(request, [&](int status, const QByteArray& line) {
        EXPECT_EQ(status, 200);
        lines << line;
        return true;
    }));
    ASSERT_TRUE(spinUntil([&] { return !lines.isEmpty(); }));
    EXPECT_EQ(lines.first(), QString(R"(data: {"token":"你"})").toUtf8());
    EXPECT_FALSE(pending.done());  // the first line came while the body was still open

    server.proceed();
    const HttpResponse& r = pending.wait();
    EXPECT_TRUE(r.isSuccess());
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_EQ(lines, (QList<QByteArray>{QString(R"(data: {"token":"你"})").toUtf8(), "", "data: b", "",
                                        "tail-without-break"}));

    // A refusal's body is delivered too, its last line even without a break.
    server.on("POST", "/api/chat", Reply::json(401, {{"error", "login_required"}}));
    QList<QByteArray> refusal;
    const HttpResponse refused = await(client.streamLines(request, [&](int status, const QByteArray& line) {
        EXPECT_EQ(status, 401);
        refusal << line;
        return true;
    }));
    EXPECT_TRUE(refused.answered());
    EXPECT_EQ(refusal, QList<QByteArray>{R"({"error":"login_required"})"});

    // Stopping after the first line ends the call without an error and without reading on.
    server.on("POST", "/api/chat", Reply::bytes(500, "line1\nline2\nline3\n"));
    QList<QByteArray> seen;
    const HttpResponse stopped = await(client.streamLines(request, [&](int status, const QByteArray& line) {
        EXPECT_EQ(status, 500);
        seen << line;
        return false;
    }));
    EXPECT_EQ(stopped.error, NetError::none);
    EXPECT_EQ(seen, QList<QByteArray>{"line1"});
}

TEST(HttpClient, ConnectionFailuresMapToOurCodes) {
    FakeHttpServer server;
    server.on("POST", "/api/chat", Reply::sse({R"({"token":"a"})"}).droppedMidBody());
    server.on("GET", "/half", Reply::bytes(200, QByteArray(4000, 'x')).droppedMidBody());
    HttpClient client;

    QList<QByteArray> lines;
    HttpRequest chat(server.url("/api/chat"));
    chat.method = "POST";
    const HttpResponse lost = await(client.streamLines(chat, [&](int, const QByteArray& line) {
        lines << line;
        return true;
    }));
    EXPECT_EQ(lost.error, NetError::connectionLost);
    EXPECT_EQ(lost.errorText, netErrorText(NetError::connectionLost));
    EXPECT_EQ(lines.value(0), R"(data: {"token":"a"})");  // delivered pieces stay delivered

    EXPECT_EQ(await(client.send(server.url("/half"))).error, NetError::connectionLost);

    // A port with nobody listening.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    const HttpResponse refused =
        await(client.send(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort))));
    EXPECT_EQ(refused.error, NetError::cannotConnect);
    EXPECT_FALSE(refused.isHttp());
}

TEST(HttpClient, IdleTimeOutRestartsWithEveryPieceAndTotalTimeOutDoesNot) {
    FakeClock clock;
    FakeHttpServer server;
    Reply slow = Reply::sse({"1"});
    slow.pieces.append(FakeHttpServer::Piece::heldBack("data: 2\n\n"));
    slow.pieces.append(FakeHttpServer::Piece::heldBack("data: 3\n\n"));
    server.on("GET", "/stream", slow);
    server.on("GET", "/stall", Reply::stall());
    HttpClient client(HttpClient::Defaults{60s, 0ms});

    // Idle time-out of 60 s: each piece buys another 60 s.
    int lines = 0;
    Pending<HttpResponse> stream(client.streamLines(server.url("/stream"), [&](int, const QByteArray& line) {
        lines += line.isEmpty() ? 0 : 1;
        return true;
    }));
    ASSERT_TRUE(spinUntil([&] { return lines == 1; }));
    clock.advance(50s);
    server.proceed();
    ASSERT_TRUE(spinUntil([&] { return lines == 2; }));
    clock.advance(50s);  // 100 s since the start, 50 s since the last piece
    settle();
    EXPECT_FALSE(stream.done());
    clock.advance(11s);
    EXPECT_EQ(stream.wait().error, NetError::timedOut);
    EXPECT_EQ(stream.wait().errorText, netErrorText(NetError::timedOut));

    // A stalled request ends at its own per-request time-out.
    HttpRequest stalled(server.url("/stall"));
    stalled.timeout = 5s;
    Pending<HttpResponse> quick(client.send(stalled));
    ASSERT_TRUE(spinUntil([&] { return server.count("/stall") == 1; }));
    clock.advance(4s);
    settle();
    EXPECT_FALSE(quick.done());
    clock.advance(2s);
    EXPECT_EQ(quick.wait().error, NetError::timedOut);

    // The total time-out counts from the start, whatever arrives in between.
    server.on("GET", "/stream", slow);
    HttpRequest bounded(server.url("/stream"));
    bounded.totalTimeout = 30s;
    lines = 0;
    Pending<HttpResponse> total(client.streamLines(bounded, [&](int, const QByteArray& line) {
        lines += line.isEmpty() ? 0 : 1;
        return true;
    }));
    ASSERT_TRUE(spinUntil([&] { return lines == 1; }));
    clock.advance(20s);
    server.proceed();
    ASSERT_TRUE(spinUntil([&] { return lines == 2; }));
    clock.advance(11s);
    EXPECT_EQ(total.wait().error, NetError::timedOut);
}

TEST(HttpClient, RedirectsOfSecretCarryingRequestsStayOnTheirOrigin) {
    FakeHttpServer server;
    FakeHttpServer elsewhere;  // another port is another origin
    elsewhere.on("GET", "/landing", Reply::json({{"where", "elsewhere"}}));
    server.on("GET", "/landing", Reply::json({{"where", "home"}}));
    server.on("GET", "/away",
              Reply::bytes(302, "").header("Location", elsewhere.url("/landing").toEncoded()));
    server.on("GET", "/home", Reply::bytes(307, "").header("Location", "/landing"));
    HttpClient client;

    HttpRequest keyed(server.url("/away"));
    keyed.header("Authorization", "Bearer secret");
    const HttpResponse refused = await(client.send(keyed));
    EXPECT_EQ(refused.error, NetError::redirectRefused);
    EXPECT_EQ(elsewhere.requests().size(), 0);

    HttpRequest flagged(server.url("/away"));
    flagged.carriesSecret = true;
    EXPECT_EQ(await(client.send(flagged)).error, NetError::redirectRefused);
    EXPECT_EQ(elsewhere.requests().size(), 0);

    HttpRequest sameOrigin(server.url("/home"));
    sameOrigin.header("Authorization", "Bearer secret");
    const HttpResponse followed = await(client.send(sameOrigin));
    EXPECT_TRUE(followed.isSuccess());
    EXPECT_EQ(followed.jsonObject()->value("where").toString(), "home");

    const HttpResponse plain = await(client.send(server.url("/away")));
    EXPECT_TRUE(plain.isSuccess());
    EXPECT_EQ(plain.jsonObject()->value("where").toString(), "elsewhere");
    EXPECT_FALSE(elsewhere.last("/landing").hasHeader("authorization"));
}

TEST(HttpClient, DownloadWritesOnlySuccessfulBodies) {
    TempHome home;
    FakeHttpServer server;
    server.on("GET", "/img.png", Reply::bytes(200, "PNGDATA", "image/png"));
    server.on("GET", "/missing.png", Reply::bytes(404, "<html>not found</html>", "text/html"));
    server.on("GET", "/broken.png", Reply::bytes(200, QByteArray(4000, 'p'), "image/png").droppedMidBody());
    HttpClient client;

    const QString ok = home.file("dl/ok.png");
    const HttpResponse r = await(client.download(server.url("/img.png"), ok));
    EXPECT_TRUE(r.isSuccess());
    EXPECT_EQ(QFile(ok).exists() ? QFile(ok).size() : -1, 7);

    const QString missing = home.file("dl/missing.png");
    const HttpResponse notFound = await(client.download(server.url("/missing.png"), missing));
    EXPECT_EQ(notFound.error, NetError::httpStatus);
    EXPECT_EQ(notFound.status, 404);
    EXPECT_FALSE(QFile::exists(missing));

    const QString broken = home.file("dl/broken.png");
    EXPECT_EQ(await(client.download(server.url("/broken.png"), broken)).error, NetError::connectionLost);
    EXPECT_FALSE(QFile::exists(broken));

    const QString local = home.file("dl/local.png");
    EXPECT_EQ(await(client.download(QUrl("file:///etc/hostname"), local)).error, NetError::badAddress);
    EXPECT_FALSE(QFile::exists(local));
}

TEST(HttpClient, BodiesPastTheirLimitAreDropped) {
    TempHome home;
    FakeHttpServer server;
    server.on("GET", "/ten", Reply::bytes(200, QByteArray(10, 'a')));
    server.on("GET", "/big", Reply::bytes(200, QByteArray(300 * 1024, 'b')));
    HttpClient client;

    HttpRequest atLimit(server.url("/ten"));
    atLimit.maxBodyBytes = 10;
    const HttpResponse fits = await(client.send(atLimit));
    EXPECT_TRUE(fits.isSuccess());
    EXPECT_EQ(fits.body.size(), 10);

    HttpRequest over(server.url("/big"));
    over.maxBodyBytes = 256 * 1024;
    const HttpResponse big = await(client.send(over));
    EXPECT_EQ(big.error, NetError::tooLarge);
    EXPECT_FALSE(big.errorText.isEmpty());
    EXPECT_TRUE(big.body.isEmpty());

    const QString file = home.file("dl/big.bin");
    EXPECT_EQ(await(client.download(over, file)).error, NetError::tooLarge);
    EXPECT_FALSE(QFile::exists(file));
}

TEST(HttpClient, ACancelHookEndsTheExchangeAtOnceAndLeavesNoFile) {
    TempHome home;
    FakeClock clock;  // no time passes: the cancel alone ends the exchanges
    FakeHttpServer server;
    server.on("GET", "/stalled", Reply::stall());
    server.on(
        "GET", "/clip.mp4",
        Reply{200, {}, {}, {FakeHttpServer::Piece{"first half"}, FakeHttpServer::Piece::heldBack("rest")}});
    HttpClient client;

    struct Hook {
        std::function<void()> cancel;
        std::weak_ptr<int> held;
        HttpRequest::CancelHook hook() {
            return [this](QObject*, std::function<void()> c) {
                cancel = std::move(c);
                auto hold = std::make_shared<int>(0);
                held = hold;
                return std::shared_ptr<void>(hold);
            };
        }
    };

    const struct {
        const char* path;
        bool download;
    } cases[] = {{"/stalled", false}, {"/clip.mp4", true}};
    for (const auto& c : cases) {
        Hook hook;
        HttpRequest request(server.url(c.path));
        request.onCancel = hook.hook();
        const QString file = home.file("dl/clip.mp4");
        Pending<HttpResponse> pending(c.download ? client.download(request, file) : client.send(request));
        ASSERT_TRUE(server.waitForRequests(int(server.requests().size()) + 1)) << c.path;
        ASSERT_TRUE(hook.cancel) << c.path;
        settle();
        EXPECT_FALSE(pending.done()) << c.path;
        EXPECT_FALSE(hook.held.expired()) << c.path;
        hook.cancel();
        ASSERT_TRUE(spinUntil([&] { return pending.done(); })) << c.path;
        const HttpResponse& res = pending.wait();
        EXPECT_EQ(res.error, NetError::cancelled) << c.path;
        EXPECT_FALSE(res.errorText.isEmpty()) << c.path;
        EXPECT_FALSE(QFile::exists(file)) << c.path;
        // The hook's holder goes with the exchange.
        EXPECT_TRUE(hook.held.expired()) << c.path;
    }
}

// A request that names no limit gets the client's: a body, a streamed line and a download each end at their
// size with TooLarge, and every exchange at the overall deadline.
TEST(HttpClient, RequestsWithoutLimitsGetTheClientDefaults) {
    TempHome home;
    FakeClock clock;
    FakeHttpServer server;
    server.on("GET", "/big", Reply::bytes(200, QByteArray(300 * 1024, 'b')));
    server.on("GET", "/lines", Reply::sse({"short", QByteArray(2048, 'l'), "after"}));
    server.on("GET", "/endless", Reply::bytes(200, "data: " + QByteArray(100 * 1024, 'e')));
    server.on("GET", "/stall", Reply::stall());
    HttpClient client(HttpClient::Defaults{60s, 30s, 128 * 1024, 1024, 64 * 1024});

    const HttpResponse big = await(client.send(server.url("/big")));
    EXPECT_EQ(big.error, NetError::tooLarge);
    EXPECT_TRUE(big.body.isEmpty());

    QList<QByteArray> lines;
    const auto collect = [&](int, const QByteArray& line) {
        lines << line;
        return true;
    };
    EXPECT_EQ(await(client.streamLines(server.url("/lines"), collect)).error, NetError::tooLarge);
    EXPECT_EQ(lines.value(0), "data: short");
    EXPECT_FALSE(lines.contains("data: after")) << "nothing after the line that was too long";
    lines.clear();
    EXPECT_EQ(await(client.streamLines(server.url("/endless"), collect)).error, NetError::tooLarge);
    EXPECT_TRUE(lines.isEmpty());

    const QString file = home.file("dl/big.bin");
    EXPECT_EQ(await(client.download(server.url("/big"), file)).error, NetError::tooLarge);
    EXPECT_FALSE(QFile::exists(file));

    // The request's own limit wins over the default.
    HttpRequest roomy(server.url("/big"));
    roomy.maxBodyBytes = 512 * 1024;
    EXPECT_TRUE(await(client.send(roomy)).isSuccess());

    Pending<HttpResponse> stalled(client.send(server.url("/stall")));
    ASSERT_TRUE(spinUntil([&] { return server.count("/stall") == 1; }));
    clock.advance(29s);
    settle();
    EXPECT_FALSE(stalled.done());
    clock.advance(2s);
    EXPECT_EQ(stalled.wait().error, NetError::timedOut);
}

namespace {

struct Call {
    const char* kind;
    std::function<QCoro::Task<HttpResponse>(HttpRequest)> call;
};

// A buffered answer, streamed lines (all taken) and a download to `file`, each through `client`.
QList<Call> everyKindOfCall(HttpClient& client, const QString& file) {
    const auto collect = [](int, const QByteArray&) { return true; };
    return {
        {"send", [&client](HttpRequest r) { return client.send(std::move(r)); }},
        {"streamLines",
         [&client, collect](HttpRequest r) { return client.streamLines(std::move(r), collect); }},
        {"download", [&client, file](HttpRequest r) { return client.download(std::move(r), file); }},
    };
}

}  // namespace

// An answer past the request's limit costs neither the memory nor the time of reading it: one that announces
// its length ends before its body is taken, one that does not ends at the limit, in every kind of call, and a
// download holds no more than a little of its body at any time.
TEST(HttpClient, AnswersPastTheLimitEndAtTheLimitWithMemoryBounded) {
    constexpr qint64 kLimit = 16LL << 20;
    // What the server sends is counted, and the kernel takes up to its buffers' worth of it whatever the
    // reader does (over 30 MB where they are raised) before an abort lands; Qt's read buffer, its socket's
    // and the server's queue take a little more. An answer that declares its size gets a limit well past
    // that, so that a reader that reads up to the limit before it looks at the size shows.
    const qint64 kLoopback = FloodHttpServer::loopbackBufferBytes() + (4LL << 20);
    const qint64 kDeclaredLimit = std::max(kLimit, 2 * kLoopback);
    constexpr qint64 kSocketSlack = 48LL << 20;
    TempHome home;
    HttpClient client;
    const QString file = home.file("dl/clip.mp4");
    const QList<Call> calls = everyKindOfCall(client, file);
    for (const auto& c : calls) {
        for (const bool declared : {true, false}) {
            EndlessHttpServer server(
                declared ? EndlessHttpServer::gigabyteLength() : EndlessHttpServer::untilClosed("video/mp4"),
                "data: {}\n", std::max(256LL << 20, 4 * kDeclaredLimit));
            HttpRequest request(server.url("/clip.mp4"));
            request.maxBodyBytes = declared ? kDeclaredLimit : kLimit;
            const PeakMemory peak;
            const HttpResponse res = await(c.call(request));
            EXPECT_EQ(res.error, NetError::tooLarge) << c.kind << " declared=" << declared;
            EXPECT_FALSE(res.errorText.isEmpty()) << c.kind;
            EXPECT_TRUE(res.body.isEmpty()) << c.kind;
            EXPECT_FALSE(QFile::exists(file)) << c.kind;
            if (declared) {
                EXPECT_LT(server.sent(), kLoopback) << c.kind << ": the body was never asked for";
            } else {
                // The slack is what loopback's socket buffers absorb before the abort lands (tens of MB on a
                // loaded machine); a reader without the limit takes all the server has, 256 MB or more.
                EXPECT_LT(server.sent(), kLimit + (64LL << 20))
                    << c.kind << ": nothing past the limit was taken";
            }
            if (peak.ok()) {
                const qint64 held = std::string_view(c.kind) == "send" ? request.maxBodyBytes * 2 : 0;
                EXPECT_LT(peak.grownBytes(), held + kSocketSlack) << c.kind << " declared=" << declared;
            }
        }
    }

    // Within its limit a download goes to its file as it comes, never held whole. When the server closes,
    // Qt's network thread drains whatever the loopback socket buffers hold at once, past the read buffer's
    // limit, and copies it on its way to the reader: memory that does not follow the body. A reader that
    // holds the body grows by all of it, twice the slack or more.
    const qint64 kDrainSlack = std::max(kSocketSlack, 2 * kLoopback);
    const qint64 kClip = 2 * kDrainSlack;
    EndlessHttpServer clip(EndlessHttpServer::untilClosed("video/mp4"), "frame", kClip);
    HttpRequest request(clip.url("/clip.mp4"));
    request.maxBodyBytes = 2 * kClip;
    const PeakMemory peak;
    const HttpResponse done = await(client.download(request, file));
    EXPECT_TRUE(done.isSuccess()) << done.errorText.toStdString();
    EXPECT_EQ(QFileInfo(file).size(), kClip);
    if (peak.ok()) {
        EXPECT_LT(peak.grownBytes(), kDrainSlack);
    }
}

// A server whose head never ends (header lines, or one line, as fast as loopback takes them) keeps Qt's
// network thread reading it a byte at a time; the exchange still ends at its time limit, the connection is
// cut, what the server sent is not held, and the same client goes on to serve the next request.
TEST(HttpClient, AHeadThatNeverEndsFailsByItsTimeLimitAndTheClientGoesOn) {
    FakeClock clock;
    FakeHttpServer after;
    after.on("GET", "/api/ok", Reply::json({{"ok", true}}));
    constexpr qint64 kFlooded = 2LL << 20;  // sent before the clock moves: the network thread is at it
    const struct {
        const char* name;
        QByteArray fill;
        HttpClient::Defaults defaults;
    } cases[] = {
        {"short lines, idle limit", "X-Pad: 0123456789\r\n", {5s, 0ms}},
        {"short lines, total limit", "X-Pad: 0123456789\r\n", {10min, 5s}},
        {"one line without end, idle limit", "X-Pad-0123456789-", {5s, 0ms}},
    };
    for (const auto& c : cases) {
        HttpClient client(c.defaults);
        FloodHttpServer flood(FloodHttpServer::Flood::headerLines, c.fill, 16LL << 30);
        const PeakMemory peak;
        Pending<HttpResponse> pending(client.send(flood.url("/api/chat")));
        ASSERT_TRUE(spinUntil([&] { return flood.sent() > kFlooded; })) << c.name;
        clock.advance(6s);
        EXPECT_TRUE(spinUntil([&] { return pending.done(); })) << c.name << ": the limit did not land";
        if (pending.done()) {
            EXPECT_EQ(pending.wait().error, NetError::timedOut) << c.name;
        }
        // (Qt may try the request once more on a new connection before it hears of the abort.)
        EXPECT_TRUE(spinUntil([&] { return flood.closed() > 0 && flood.open() == 0; }))
            << c.name << ": still connected";
        if (peak.ok()) {
            EXPECT_LT(peak.grownBytes(), 32LL << 20) << c.name;
        }

        Pending<HttpResponse> next(client.send(after.url("/api/ok")));
        EXPECT_TRUE(spinUntil([&] { return next.done(); })) << c.name << ": the client is stuck";
        if (next.done()) {
            EXPECT_TRUE(next.wait().isSuccess()) << c.name;
        }
    }
}

// An answer that grows past its cap faster than anything reads it ends at the cap: the client takes little
// more than the cap from the socket, holds none of it afterwards, and hangs up at once. What the client read
// and what its allocations held are measured, not the process's resident memory, which paging, the
// allocator's reserves and a busy machine move as well.
TEST(HttpClient, AnAnswerPastItsCapAtLoopbackSpeedEndsAtTheCap) {
    const qint64 kSlack = FloodHttpServer::loopbackBufferBytes() + (16LL << 20);
    // Qt's read buffer and the pieces on their way through it.
    constexpr qint64 kReadAhead = 16LL << 20;
    // What the allocations may hold beside that: on a loaded machine the network thread's pieces wait longer
    // for the main thread (17 MB seen on two busy cores), far below the 64 MB answer a call holding the body
    // would keep.
    constexpr qint64 kHeapAhead = 32LL << 20;
    TempHome home;
    HttpClient client;
    const QString file = home.file("dl/clip.mp4");
    const QList<Call> calls = everyKindOfCall(client, file);
    for (const qint64 cap : {1LL << 20, 64LL << 20}) {
        for (const auto& c : calls) {
            FloodHttpServer flood(FloodHttpServer::Flood::body, "data: {}\n", 8LL << 30);
            HttpRequest request(flood.url("/clip.mp4"));
            request.maxBodyBytes = cap;
            const BytesRead read;
            const HeapInUse heap;
            const HttpResponse res = await(c.call(request));
            EXPECT_EQ(res.error, NetError::tooLarge) << c.kind << " cap=" << cap;
            EXPECT_TRUE(res.body.isEmpty()) << c.kind;
            EXPECT_FALSE(QFile::exists(file)) << c.kind;
            EXPECT_TRUE(spinUntil([&] { return flood.closed() > 0 && flood.open() == 0; }))
                << c.kind << ": still connected";
            EXPECT_LT(flood.sent(), cap + kSlack) << c.kind << " cap=" << cap << ": taken past the cap";
            if (read.ok()) {
                EXPECT_LT(read.grownBytes(), cap + kReadAhead)
                    << c.kind << " cap=" << cap << ": read past the cap";
            }
            if (heap.ok()) {
                // A buffered answer holds the body and its copy on the way out; the others hold none of it.
                const qint64 held = std::string_view(c.kind) == "send" ? 2 * cap : 0;
                EXPECT_LT(heap.grownBytes(), held + kHeapAhead) << c.kind << " cap=" << cap;
            }
        }
    }
}

namespace {

// Waits for `condition` without running the event loop, as when the main thread is busy; false once
// `timeout` has passed.
bool holdMainThreadUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kHang) {
    const QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// This process's connections to `port` that hold bytes not read yet.
int connectionsWithUnreadBytes(quint16 port) {
    int count = 0;
    for (const OpenTcpSocket& socket : openTcpSockets()) {
        int waiting = 0;
        count += socket.peerPort == port && ::ioctl(socket.fd, FIONREAD, &waiting) == 0 && waiting > 0;
    }
    return count;
}

// Takes the lines of FloodHttpServer's streamed answer, and tells whether they came whole and in order.
struct StreamReader {
    int lines = 0;
    bool intact = true;

    HttpClient::LineHandler handler() {
        return [this](int, const QByteArray& line) {
            if (!line.isEmpty()) {
                intact = intact && line == FloodHttpServer::streamLine(lines);
                ++lines;
            }
            return true;
        };
    }
    bool whole() const { return intact && lines == FloodHttpServer::streamLines(); }
};

}  // namespace

// Requests to one server, on one address and port: a streamed answer and a large download, both held back by
// the read buffer while the main thread is busy, go on intact when a third request is given up before its
// head, by a cancel or by its time limit.
TEST(HttpClient, GivingUpARequestBeforeItsHeadLeavesTheOthersToTheSameServerIntact) {
    FakeClock clock;
    TempHome home;
    for (const bool cancel : {true, false}) {
        const char* name = cancel ? "cancelled" : "timed out";
        FloodHttpServer server(FloodHttpServer::Flood::headerLines, "X-Pad: 0\r\n", 0);
        server.holdBodies();
        HttpClient client;
        StreamReader reader;
        Pending<HttpResponse> stream(client.streamLines(server.url("/stream"), reader.handler()));
        const QString file = home.file(QStringLiteral("dl/%1.bin").arg(name));
        Pending<HttpResponse> download(client.download(server.url("/download"), file));
        std::function<void()> cancelIt;
        HttpRequest stalled(server.url("/stall"));
        stalled.timeout = 5s;
        stalled.onCancel = [&cancelIt](QObject*, std::function<void()> hook) {
            cancelIt = std::move(hook);
            return std::shared_ptr<void>();
        };
        Pending<HttpResponse> givenUp(client.send(stalled));
        ASSERT_TRUE(spinUntil([&] {
            return server.requests(Route::stream) == 1 && server.requests(Route::download) == 1 &&
                   server.requests(Route::stall) == 1;
        })) << name;
        // Until now only the heads came: however long the stalled request took to arrive, the bodies are
        // still to come, and from here on the main thread takes none of them.
        server.releaseBodies();
        ASSERT_TRUE(holdMainThreadUntil([&] { return connectionsWithUnreadBytes(server.port()) >= 2; }))
            << name;

        cancel ? cancelIt() : clock.advance(6s);
        EXPECT_EQ(givenUp.wait().error, cancel ? NetError::cancelled : NetError::timedOut) << name;
        server.proceed();
        const HttpResponse& streamed = stream.wait();
        EXPECT_TRUE(streamed.isSuccess()) << name << ": " << streamed.errorText.toStdString();
        EXPECT_TRUE(reader.whole()) << name << ": " << reader.lines << " lines";
        const HttpResponse& downloaded = download.wait();
        EXPECT_TRUE(downloaded.isSuccess()) << name << ": " << downloaded.errorText.toStdString();
        QFile saved(file);
        EXPECT_TRUE(saved.open(QIODevice::ReadOnly) && saved.readAll() == FloodHttpServer::downloadBody())
            << name;
    }
}

// A client ended while its exchanges run (the program quitting in the middle of a chat answer, or with a
// request waiting for its turn to connect): each ends as cancelled, and none touches the client once it is
// gone (the sanitizers' run sees it).
TEST(HttpClient, AClientEndedWhileItsExchangesRunLeavesThemCancelled) {
    FloodHttpServer server(FloodHttpServer::Flood::headerLines, "X-Pad: 0\r\n", 0);
    auto client = std::make_unique<HttpClient>();
    StreamReader reader;
    Pending<HttpResponse> stream(client->streamLines(server.url("/stream"), reader.handler()));
    ASSERT_TRUE(spinUntil([&] { return reader.lines > 0; }));
    Pending<HttpResponse> stalled(client->send(HttpRequest(server.url("/stall"))));
    Pending<HttpResponse> next(client->send(HttpRequest(server.url("/hello"))));
    ASSERT_TRUE(spinUntil([&] { return server.requests(Route::stall) == 1; }));

    client.reset();
    EXPECT_EQ(stream.wait().error, NetError::cancelled);
    EXPECT_EQ(stalled.wait().error, NetError::cancelled);
    const HttpResponse& after = next.wait();
    EXPECT_TRUE(after.error == NetError::cancelled || after.body == "hello") << after.errorText.toStdString();
    EXPECT_FALSE(reader.whole());
}

// A head flooded beside a healthy stream from the same server, on the same address and port: the flood ends
// by its time limit, its connection is closed, and the stream goes on to its end.
TEST(HttpClient, AFloodedHeadEndsInTimeBesideAStreamFromTheSameServer) {
    FakeClock clock;
    for (const char* fill : {"X-Pad: 0123456789\r\n", "X-Pad-0123456789-"}) {
        FloodHttpServer server(FloodHttpServer::Flood::headerLines, fill, 16LL << 30);
        HttpClient client;
        StreamReader reader;
        Pending<HttpResponse> stream(client.streamLines(server.url("/stream"), reader.handler()));
        HttpRequest flooded(server.url("/api/chat"));
        flooded.timeout = 5s;
        Pending<HttpResponse> flood(client.send(flooded));
        ASSERT_TRUE(spinUntil([&] {
            return server.requests(Route::stream) == 1 && server.sent() > (2LL << 20);
        })) << fill;
        ASSERT_TRUE(holdMainThreadUntil([&] { return connectionsWithUnreadBytes(server.port()) >= 2; }))
            << fill;

        clock.advance(6s);
        EXPECT_TRUE(spinUntil([&] { return flood.done(); })) << fill << ": the limit did not land";
        if (flood.done()) {
            EXPECT_EQ(flood.wait().error, NetError::timedOut) << fill;
        }
        EXPECT_TRUE(spinUntil([&] { return server.closed() > 0 && server.open() == 1; }))
            << fill << ": still flooding";
        server.proceed();
        const HttpResponse& streamed = stream.wait();
        EXPECT_TRUE(streamed.isSuccess()) << fill << ": " << streamed.errorText.toStdString();
        EXPECT_TRUE(reader.whole()) << fill << ": " << reader.lines << " lines";
    }
}

// Another request of the same client is answered while a flooded head goes on, long before its limits.
TEST(HttpClient, AFloodedHeadHoldsUpNoOtherRequestOfTheClient) {
    FakeClock clock;
    FloodHttpServer server(FloodHttpServer::Flood::headerLines, "X-Pad: 0123456789\r\n", 16LL << 30);
    HttpClient client;
    Pending<HttpResponse> flood(client.send(server.url("/api/chat")));
    ASSERT_TRUE(spinUntil([&] { return server.sent() > (2LL << 20); }));

    Pending<HttpResponse> hello(client.send(server.url("/hello")));
    EXPECT_TRUE(spinUntil([&] { return hello.done(); })) << "held up by the flood";
    if (hello.done()) {
        EXPECT_EQ(hello.wait().body, "hello");
    }
    EXPECT_FALSE(flood.done());
    clock.advance(61s);
    EXPECT_EQ(flood.wait().error, NetError::timedOut);
}

// While the main thread is busy, and so before any time limit can fire, a flooded head is stopped: the client
// stops taking it and the server hears that it is done.
TEST(HttpClient, AFloodedHeadIsStoppedWhileTheMainThreadIsBusy) {
    FakeClock clock;
    FloodHttpServer server(FloodHttpServer::Flood::headerLines, "X-Pad: 0123456789\r\n", 16LL << 30);
    HttpClient client;
    Pending<HttpResponse> flood(client.send(server.url("/api/chat")));
    ASSERT_TRUE(spinUntil([&] { return server.requests(Route::flood) == 1; }));

    // Loopback's buffers take that much on their own; the flood itself is slow to read, a byte at a time.
    const qint64 kBound = FloodHttpServer::loopbackBufferBytes() + (16LL << 20);
    holdMainThreadUntil([&] { return server.closed() > 0 || server.sent() > kBound; });
    EXPECT_GT(server.closed(), 0) << "still flooding";
    EXPECT_LT(server.sent(), kBound);
    clock.advance(61s);
    EXPECT_EQ(flood.wait().error, NetError::timedOut);
}

// A slow but healthy server that sends its head a short line at a time, for longer than a flood takes to be
// proven, is no flood: the request completes.
TEST(HttpClient, AHeadThatComesSlowlyIsNoFlood) {
    FloodHttpServer server(FloodHttpServer::Flood::headerLines, "X-Pad: 0\r\n", 0);
    HttpClient client;
    HttpRequest request(server.url("/slow-head"));
    const HttpResponse res = await(client.send(request));
    EXPECT_TRUE(res.isSuccess()) << res.errorText.toStdString();
    EXPECT_EQ(res.body, "hello");
}

// A request that waits for its turn to connect, while another to the same server is still connecting, keeps
// its time limit and hears a cancel; the one connecting goes on once the server takes it.
TEST(HttpClient, ARequestWaitingToConnectKeepsItsTimeLimitAndHearsACancel) {
    FakeClock clock;
    FloodHttpServer server(FloodHttpServer::Flood::headerLines, "X-Pad: 0\r\n", 0);
    server.setAccepting(false);
    server.fillQueue();
    HttpClient client;
    Pending<HttpResponse> connecting(client.send(server.url("/hello")));
    HttpRequest timed(server.url("/hello"));
    timed.timeout = 5s;
    Pending<HttpResponse> waitingTimed(client.send(timed));
    std::function<void()> cancelIt;
    HttpRequest cancellable(server.url("/hello"));
    cancellable.onCancel = [&cancelIt](QObject*, std::function<void()> hook) {
        cancelIt = std::move(hook);
        return std::shared_ptr<void>();
    };
    Pending<HttpResponse> waitingCancelled(client.send(cancellable));
    settle();

    clock.advance(6s);
    EXPECT_TRUE(spinUntil([&] { return waitingTimed.done(); })) << "no time limit while waiting";
    if (waitingTimed.done()) {
        EXPECT_EQ(waitingTimed.wait().error, NetError::timedOut);
    }
    ASSERT_TRUE(cancelIt) << "no cancel while waiting";
    cancelIt();
    EXPECT_TRUE(spinUntil([&] { return waitingCancelled.done(); })) << "the cancel was not heard";
    if (waitingCancelled.done()) {
        EXPECT_EQ(waitingCancelled.wait().error, NetError::cancelled);
    }
    EXPECT_FALSE(connecting.done());
    server.setAccepting(true);
    EXPECT_EQ(connecting.wait().body, "hello");
}

// One server under two names on one port ("localhost" and 127.0.0.1): a request to one name, given up before
// its head, leaves a long download from the other name to complete, however their connections came up.
TEST(HttpClient, ARequestGivenUpUnderOneNameLeavesADownloadUnderAnotherIntact) {
    constexpr qint64 kBody = 256LL << 20;
    FloodHttpServer server(FloodHttpServer::Flood::body, "data: " + QByteArray(4000, 'x') + '\n', kBody);
    // Both wait to connect, and come up together once the server takes them.
    server.setAccepting(false);
    server.fillQueue();
    HttpClient client;
    QUrl byName = server.url("/stall");
    byName.setHost(QStringLiteral("localhost"));
    std::function<void()> cancelIt;
    HttpRequest givenUp(byName);
    givenUp.onCancel = [&cancelIt](QObject*, std::function<void()> hook) {
        cancelIt = std::move(hook);
        return std::shared_ptr<void>();
    };
    Pending<HttpResponse> stalled(client.send(givenUp));
    HttpRequest download(server.url("/clip"));
    download.maxBodyBytes = 2 * kBody;
    SlowLineReader reader;
    Pending<HttpResponse> downloaded(client.streamLines(download, reader.handler()));
    spinUntil([] { return false; }, 300ms);
    server.setAccepting(true);
    ASSERT_TRUE(spinUntil([&] { return server.requests(Route::stall) == 1 && reader.bytes > 0; }));

    ASSERT_TRUE(cancelIt);
    cancelIt();
    EXPECT_EQ(stalled.wait().error, NetError::cancelled);
    EXPECT_TRUE(spinUntil([&] { return downloaded.done(); })) << "the download was stopped";
    if (downloaded.done()) {
        EXPECT_TRUE(downloaded.wait().isSuccess()) << downloaded.wait().errorText.toStdString();
        EXPECT_GT(reader.bytes, kBody - (64 << 10)) << "cut short";
    }
}
