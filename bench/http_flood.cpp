// A server that floods an answer's head (header lines as fast as loopback takes them), against a client
// with a 10 s idle limit: what the flood costs the client until the limit ends it. Once with the main thread
// free, asking the same client for a small answer half a second in, and once with the main thread busy for
// the first 5 s. Prints the process's CPU time, the growth of its peak memory, how long the small answer took
// and when the server heard that the client was done with the flood. Goal: about a second of one core, a few
// MB, the small answer at once, the flood stopped within ~1 s either way.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "CpuTime.h"
#include "platform/HttpClient.h"
#include "support/FloodHttpServer.h"
#include "support/PeakMemory.h"

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;

namespace {

QCoro::Task<> fetch(HttpClient& client, QUrl url, std::optional<HttpResponse>& out) {
    out = co_await client.send(std::move(url));
}

// Runs the event loop until `done` or `atMost` has passed, asleep while nothing happens.
void spinFor(const std::function<bool()>& done, std::chrono::milliseconds atMost) {
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(5);
    while (!done() && timer.elapsed() < atMost.count()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void run(bool busy) {
    FloodHttpServer server(FloodHttpServer::Flood::headerLines, "X-Pad: 0123456789\r\n", 16LL << 30);
    HttpClient client(HttpClient::Defaults{10s, 0ms});
    const PeakMemory peak;
    const double cpu0 = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    std::optional<HttpResponse> flood;
    std::optional<HttpResponse> hello;
    auto flooding = fetch(client, server.url("/api/chat"), flood);
    spinFor([&] { return server.requests(FloodHttpServer::Route::flood) > 0; }, 5s);
    qint64 stoppedMs = -1;
    std::thread ear([&] {
        while (server.closed() <= server.requests(FloodHttpServer::Route::hello) && clock.elapsed() < 20000) {
            std::this_thread::sleep_for(5ms);
        }
        stoppedMs = clock.elapsed();
    });
    qint64 helloAsked = 0;
    qint64 helloMs = -1;
    if (busy) {
        std::this_thread::sleep_for(5s);
    } else {
        spinFor([] { return false; }, 500ms);
        helloAsked = clock.elapsed();
        auto asking = fetch(client, server.url("/hello"), hello);
        spinFor([&] { return hello.has_value(); }, 15s);
        helloMs = clock.elapsed() - helloAsked;
    }
    spinFor([&] { return flood.has_value(); }, 20s);
    const qint64 floodMs = clock.elapsed();
    ear.join();
    std::printf(
        "%s: flood ended after %.1f s (%s), server heard we were done after %.2f s, sent %.1f MB; "
        "CPU %.2f s; peak memory +%.1f MB",
        busy ? "main thread busy 5 s" : "main thread free", floodMs / 1000.0,
        flood ? qPrintable(flood->errorText) : "-", stoppedMs / 1000.0, server.sent() / 1048576.0,
        cpuSeconds() - cpu0, peak.ok() ? peak.grownBytes() / 1048576.0 : -1.0);
    if (!busy) {
        std::printf("; another request answered %lld ms after it was made", (long long)helloMs);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    run(false);
    run(true);
    return 0;
}
