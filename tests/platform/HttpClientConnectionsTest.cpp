#include <gtest/gtest.h>

#include <thread>

#include "platform/HttpClient.h"
#include "support/Await.h"
#include "support/FloodHttpServer.h"
#include "support/SlowLineReader.h"

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;

// Two servers on one port, at 127.0.0.1 and at [::1]: a request to [::1] that is still connecting when a long
// download from 127.0.0.1 comes up leaves that download to complete. Only the request's own connection to
// [::1] is ever its connection, however the two come up.
TEST(HttpClientConnections, ARequestToIpv6LoopbackLeavesADownloadFromIpv4LoopbackIntact) {
    constexpr qint64 kBody = 256LL << 20;
    FloodHttpServer server(FloodHttpServer::Flood::body, "data: " + QByteArray(4000, 'x') + '\n', kBody);
    ASSERT_NE(server.port(), 0);
    // It takes no connection: a client's connect to it waits.
    FloodHttpServer v6(FloodHttpServer::Flood::body, "data: {}\n", 0, FloodHttpServer::Loopback::ipv6,
                       server.port());
    ASSERT_EQ(v6.port(), server.port()) << "no [::1] server on the port";
    v6.setAccepting(false);
    v6.fillQueue();
    HttpClient client;
    Pending<HttpResponse> connecting(client.send(v6.url("/hello")));
    settle();

    HttpRequest download(server.url("/clip"));
    download.maxBodyBytes = 2 * kBody;
    SlowLineReader reader;
    Pending<HttpResponse> downloaded(client.streamLines(download, reader.handler()));
    EXPECT_TRUE(spinUntil([&] { return downloaded.done(); })) << "the download was stopped";
    if (downloaded.done()) {
        EXPECT_TRUE(downloaded.wait().isSuccess()) << downloaded.wait().errorText.toStdString();
        EXPECT_GT(reader.bytes, kBody - (64 << 10)) << "cut short at " << reader.bytes;
    }
    EXPECT_FALSE(connecting.done());
}
