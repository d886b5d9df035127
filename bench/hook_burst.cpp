// The user's requests during a burst of agent hook lines: 300 lines a second for a minute, each handed to the
// cloud as the store hands it, to a plain-http loopback cloud that runs on a thread of its own. Meanwhile the
// user asks for a sync 5, 15, 30 and 45 s in, and sends a chat message 45 s in. Prints when each reached the
// cloud and when its answer came back, how many exchanges carried the signals, and how many signals the cloud
// received of those sent.
//
//   bench_hook_burst [per-line|coalesced] [lines a second] [seconds] [bytes of each line's summary]
//                    [µs of main-thread work for each line]
//
// The last stands for what the app itself does with a line on the main thread (the pet's reaction, the
// attention ranking, the panel), 0 by default.
// "per-line" uploads each line in an exchange of its own, "coalesced" (the default) through the store's
// SignalUploader. Goal: every user request reaches the cloud and is answered within a second; the signal
// exchanges number a small fraction of the lines; every signal arrives or is counted as lost.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include "cloud/OrvikAPI.h"
#include "cloud/SignalUploader.h"
#include "platform/HttpClients.h"
#include "support/FakeCloud.h"

using namespace orvik;
using namespace orvik::test;

namespace {

// What the cloud heard, written on its thread.
struct Heard {
    std::mutex mutex;
    std::vector<std::pair<QString, qint64>> arrivals;  // user requests: path, ms since the start
    qint64 signalExchanges = 0;
    qint64 signalsReceived = 0;
};

struct Asked {
    QString what;
    qint64 askedMs = 0;
    std::optional<qint64> reachedMs;
    std::optional<qint64> answeredMs;
    bool ok = false;
};

QJsonArray hookLine(int n, int summaryBytes) {
    QJsonObject signal;
    signal.insert(QStringLiteral("kind"), QStringLiteral("agent"));
    signal.insert(QStringLiteral("provider"), QStringLiteral("claude"));
    signal.insert(QStringLiteral("status"), QStringLiteral("running"));
    signal.insert(QStringLiteral("label"), QStringLiteral("Bash"));
    signal.insert(QStringLiteral("summary"), QString(summaryBytes, QChar(u'a' + n % 26)));
    return QJsonArray{signal};
}

QCoro::Task<> uploadOne(OrvikAPI& api, QJsonArray line) {
    co_await api.postSignals(std::move(line));
}

QCoro::Task<> askSync(OrvikAPI& api, Asked& asked, const QElapsedTimer& clock) {
    const auto synced = co_await api.sync();
    asked.ok = synced.has_value();
    asked.answeredMs = clock.elapsed();
}

QCoro::Task<> askChat(OrvikAPI& api, Asked& asked, const QElapsedTimer& clock) {
    const auto ended =
        co_await api.chatStreamOnce(QStringLiteral("在吗？"), QStringLiteral("calm"), QStringLiteral("Orvik"),
                                    QStringLiteral("orvik"), [](const QString&) {});
    asked.ok = ended.has_value();
    asked.answeredMs = clock.elapsed();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool perLine = args.value(1) == QLatin1String("per-line");
    const int rate = args.value(2, QStringLiteral("300")).toInt();
    const int seconds = args.value(3, QStringLiteral("60")).toInt();
    const int summaryBytes = args.value(4, QStringLiteral("1000")).toInt();
    const int workMicros = args.value(5, QStringLiteral("0")).toInt();

    QElapsedTimer clock;
    Heard heard;
    QThread cloudThread;
    cloudThread.start();
    QObject onCloudThread;
    onCloudThread.moveToThread(&cloudThread);
    FakeCloud* cloud = nullptr;
    QMetaObject::invokeMethod(
        &onCloudThread,
        [&] {
            cloud = new FakeCloud;
            QObject::connect(
                &cloud->server(), &FakeHttpServer::requestReceived, &onCloudThread,
                [&](const FakeHttpServer::Request& r) {
                    const std::lock_guard lock(heard.mutex);
                    if (r.path == QLatin1String("/api/signal")) {
                        ++heard.signalExchanges;
                        heard.signalsReceived += r.json().value(QStringLiteral("signals")).toArray().size();
                    } else {
                        heard.arrivals.emplace_back(r.path, clock.elapsed());
                    }
                    cloud->server().clearRequests();
                },
                Qt::DirectConnection);
        },
        Qt::BlockingQueuedConnection);

    HttpClients http;
    OrvikAPI api(http, cloud->base(), QStringLiteral("bench@menubar"));
    api.setToken(QStringLiteral("session"));
    SignalUploader uploads(api);

    std::vector<Asked> asked;
    asked.reserve(5);
    const std::vector<std::pair<qint64, bool>> plan{
        {5000, false}, {15000, false}, {30000, false}, {45000, false}, {45000, true}};
    size_t nextAsk = 0;
    const int lines = rate * seconds;
    int sent = 0;
    clock.start();
    const qint64 burstMs = qint64(seconds) * 1000;
    const qint64 giveUpMs = burstMs + 120000;
    const auto answered = [&] {
        for (const Asked& a : asked) {
            if (!a.answeredMs) {
                return false;
            }
        }
        return true;
    };
    while (clock.elapsed() < giveUpMs && (sent < lines || nextAsk < plan.size() || !answered())) {
        const int due = std::min<qint64>(lines, clock.elapsed() * rate / 1000);
        for (; sent < due; ++sent) {
            QElapsedTimer work;
            work.start();
            while (work.nsecsElapsed() < qint64(workMicros) * 1000) {
            }
            if (perLine) {
                uploadOne(api, hookLine(sent, summaryBytes));
            } else {
                uploads.add(hookLine(sent, summaryBytes));
            }
        }
        while (nextAsk < plan.size() && clock.elapsed() >= plan[nextAsk].first) {
            const bool chat = plan[nextAsk].second;
            asked.push_back(Asked{chat ? QStringLiteral("/api/chat") : QStringLiteral("/api/sync"),
                                  clock.elapsed(),
                                  {},
                                  {},
                                  false});
            if (chat) {
                askChat(api, asked.back(), clock);
            } else {
                askSync(api, asked.back(), clock);
            }
            ++nextAsk;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 2);
    }
    // What is still under way: a few more seconds.
    const qint64 drainUntil = clock.elapsed() + 5000;
    while (clock.elapsed() < drainUntil && (perLine || uploads.uploading())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }

    std::printf("%s uploads, %d lines a second for %d s (%d lines of about %d bytes, %d µs of work each):\n",
                perLine ? "per-line" : "coalesced", rate, seconds, lines, summaryBytes + 90, workMicros);
    {
        const std::lock_guard lock(heard.mutex);
        std::vector<bool> used(heard.arrivals.size(), false);
        for (const Asked& a : asked) {
            std::optional<qint64> reached;
            for (size_t i = 0; i < heard.arrivals.size(); ++i) {
                if (!used[i] && heard.arrivals[i].first == a.what && heard.arrivals[i].second >= a.askedMs) {
                    used[i] = true;
                    reached = heard.arrivals[i].second;
                    break;
                }
            }
            std::printf(
                "  %-9s asked at %5.1f s: reached the cloud %s, answered %s%s\n", qPrintable(a.what),
                a.askedMs / 1000.0,
                reached ? qPrintable(QStringLiteral("after %1 ms").arg(*reached - a.askedMs)) : "never",
                a.answeredMs ? qPrintable(QStringLiteral("after %1 ms").arg(*a.answeredMs - a.askedMs))
                             : "never",
                a.answeredMs && !a.ok ? " (failed)" : "");
        }
        std::printf(
            "  signals: %d sent, %lld received by the cloud in %lld exchanges, %lld counted as lost\n", lines,
            (long long)heard.signalsReceived, (long long)heard.signalExchanges, (long long)uploads.lost());
    }
    std::fflush(stdout);
    QMetaObject::invokeMethod(
        &onCloudThread, [&] { delete cloud; }, Qt::BlockingQueuedConnection);
    cloudThread.quit();
    cloudThread.wait();
    return 0;
}
