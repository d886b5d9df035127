// Agent events uploaded as the hooks hand them over: one exchange each, about 10 KB of event, to a loopback
// cloud, 10,000 of them in bursts of 100. Prints what the process's allocations hold and its resident memory
// before, after the first burst and after the last once everything is settled. Goal: after the last burst
// within a few MB of after the first; nothing grows with the number of uploads. The client hands back by
// itself what the bursts freed: once settled, the resident memory is within kGaveBackSlackMb of what an
// explicit trim of the allocator leaves; the program says so and exits 1 otherwise.
#include <malloc.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include "Resident.h"
#include "cloud/OrvikAPI.h"
#include "platform/HttpClients.h"
#include "support/FakeHttpServer.h"

using namespace orvik;
using namespace orvik::test;

namespace {

constexpr int kUploads = 10000;
constexpr int kRate = 300;
constexpr double kGaveBackSlackMb = 8;

QCoro::Task<> upload(OrvikAPI& api, QJsonArray event, int& done) {
    co_await api.postSignals(std::move(event));
    ++done;
}

double heapMb() {
    const struct mallinfo2 info = ::mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1048576.0;
}

double residentMb() {
    return double(residentKb()) / 1024.0;
}

// Lets the last answers, deferred deletes and disposed network threads finish.
void settle() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 6000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(10);
    }
}

QJsonArray hookEvent(int n) {
    QJsonObject signal;
    signal.insert(QStringLiteral("kind"), QStringLiteral("agent"));
    signal.insert(QStringLiteral("provider"), QStringLiteral("claude"));
    signal.insert(QStringLiteral("label"), QStringLiteral("Bash"));
    signal.insert(QStringLiteral("summary"), QString(10000, QChar(u'a' + n % 26)));
    return QJsonArray{signal};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    FakeHttpServer cloud;
    cloud.on("POST", "/api/signal", FakeHttpServer::Reply::json({{"ok", true}}));
    HttpClients http;
    OrvikAPI api(http, cloud.base(), QStringLiteral("bench@menubar"));

    const double heap0 = heapMb();
    const double rss0 = residentMb();
    double heapPeak = heap0;
    double rssPeak = rss0;
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    int done = 0;
    int turns = 0;
    // As the hooks hand them over: a burst of kRate a second, none waiting for another.
    while (done < kUploads) {
        const int due = std::min<int>(kUploads, int(clock.elapsed() * kRate / 1000));
        for (; sent < due; ++sent) {
            upload(api, hookEvent(sent), done);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        if (++turns % 100 == 0) {
            cloud.clearRequests();
            heapPeak = std::max(heapPeak, heapMb());
            rssPeak = std::max(rssPeak, residentMb());
        }
    }
    const double seconds = clock.elapsed() / 1000.0;
    cloud.clearRequests();
    settle();
    const double heapAfter = heapMb();
    const double rssAfter = residentMb();
    ::malloc_trim(0);
    const double rssTrimmed = residentMb();
    std::printf(
        "%d uploads (%d a second) done in %.1f s. Allocations in use: %.1f MB before, %.1f MB at the peak, "
        "%.1f MB after. Resident: %.1f MB before, %.1f MB at the peak, %.1f MB after, %.1f MB once the "
        "allocator gave back what it keeps\n",
        kUploads, kRate, seconds, heap0, heapPeak, heapAfter, rss0, rssPeak, rssAfter, rssTrimmed);
    const bool gaveBack = rssAfter - rssTrimmed <= kGaveBackSlackMb;
    if (gaveBack) {
        std::printf("The client gave back what the bursts freed.\n");
    } else {
        std::printf("The client kept what the bursts freed: %.1f MB more than a trim leaves.\n",
                    rssAfter - rssTrimmed);
    }
    return gaveBack ? 0 : 1;
}
