// The app under a burst of agent hook lines, on its real road: a writer thread appends hook payloads to the
// inbox as the hook scripts do; the store's inbox watcher reads them, the store handles each line (records,
// ranking, the pet's reaction, speech, the upload) and the panel, open on its monitor tab with the quota
// cards of two agents (their logs are written first, and the usage capture is on), follows. The cloud
// is the tests' fake cloud on a thread of its own. Meanwhile the store's own sync loop syncs every 10 s, the
// user clicks from the chat tab back to the monitor tab 30 s in (which syncs), and sends a chat message 45 s
// in. Prints when each sync reached the cloud and the largest gap between two, how late the tab's sync and
// the chat reached the cloud, the main thread's longest stall, and the resident memory during the burst and
// after it.
//
//   bench_hook_burst [--rate <lines a second>] [--seconds <burst>] [--after <seconds>] [--bytes <line size>]
//                    [--closed]                        (300, 60, 30, 1000)
//
// --closed runs with the panel never opened. Goal, on half a core (pin it with a busy loop on the same core:
// `taskset -c 3 sh -c 'while :; do :; done' & taskset -c 3 bench_hook_burst`): every sync within 2 s of its
// time (no gap over 12 s), the tab's sync and the chat at the cloud within 2 s, memory under 200 MB during
// the burst and after.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "OffscreenHome.h"
#include "Options.h"
#include "Resident.h"
#include "cloud/AuthSession.h"
#include "cloud/CloudConfig.h"
#include "core/SettingKeys.h"
#include "panel/MainPanelTab.h"
#include "panel/PanelTabBar.h"
#include "panel/PetView.h"
#include "platform/HttpClients.h"
#include "platform/OrvikHome.h"
#include "platform/SecretBackend.h"
#include "store/PetStore.h"
#include "support/FakeCloud.h"
#include "voice/Speaker.h"

using namespace orvik;
using namespace orvik::test;

namespace {

// One hook payload as Claude Code hands it to the hook script, with the script's source tag: a turn that
// finished, one that waits for the user, and a tool call that yields no signal, in turn.
QByteArray hookLine(qint64 n, int bytes) {
    QJsonObject line;
    line.insert(QStringLiteral("session_id"), QStringLiteral("s-%1").arg(n % 7));
    line.insert(QStringLiteral("transcript_path"), QStringLiteral("/home/dev/.claude/projects/p/s.jsonl"));
    line.insert(QStringLiteral("cwd"), QStringLiteral("/home/dev/src/orvik"));
    switch (n % 3) {
        case 0:
            line.insert(QStringLiteral("hook_event_name"), QStringLiteral("Stop"));
            break;
        case 1:
            line.insert(QStringLiteral("hook_event_name"), QStringLiteral("Notification"));
            line.insert(QStringLiteral("message"),
                        QStringLiteral("Claude needs your permission to use Bash (%1)").arg(n));
            break;
        default:
            line.insert(QStringLiteral("hook_event_name"), QStringLiteral("PreToolUse"));
            line.insert(QStringLiteral("tool_name"), QStringLiteral("Bash"));
            break;
    }
    line.insert(QStringLiteral("_src"), QStringLiteral("claude"));
    const qsizetype bare = QJsonDocument(line).toJson(QJsonDocument::Compact).size();
    line.insert(QStringLiteral("padding"), QString(std::max<qsizetype>(0, bytes - bare - 14), QChar(u'x')));
    return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}

// Two agents with figures, so that the monitor tab shows their quota cards: Claude Code's session log with
// recent usage, Codex's with its rate limits.
void writeAgentLogs(const QString& home) {
    const auto write = [&home](const QString& relative, const QByteArray& bytes) {
        const QString path = home + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(bytes);
        }
    };
    QByteArray claude;
    for (int minutes = 10; minutes < 600; minutes += 10) {
        claude +=
            R"({"type":"assistant","timestamp":")" +
            QDateTime::currentDateTimeUtc().addSecs(-60 * minutes).toString(Qt::ISODate).toUtf8() +
            R"(","message":{"model":"claude-sonnet-4","usage":{"input_tokens":12000,"output_tokens":3000}}})"
            "\n";
    }
    write(QStringLiteral(".claude/projects/p/s.jsonl"), claude);
    write(QStringLiteral(".codex/sessions/") + QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")) +
              QStringLiteral("/c.jsonl"),
          R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":)"
          R"({"total_tokens":7000,"cached_input_tokens":0}},"rate_limits":{"primary":{"used_percent":40},)"
          R"("secondary":{"used_percent":3},"plan_type":"plus"}}})"
          "\n");
}

struct Arrival {
    QString path;
    qint64 ms;
};

}  // namespace

int main(int argc, char** argv) {
    OffscreenHome home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rate = option(args, QStringLiteral("--rate"), 300);
    const int seconds = option(args, QStringLiteral("--seconds"), 60);
    const int after = option(args, QStringLiteral("--after"), 30);
    const int bytes = option(args, QStringLiteral("--bytes"), 1000);
    const bool closed = args.contains(QStringLiteral("--closed"));

    qputenv("ORVIK_DISABLE_CLI_PROBES", "1");
    qputenv("ORVIK_DISABLE_CAUT", "1");
    writeAgentLogs(home.path());
    MemorySecretBackend secrets;
    SecretBackend::setShared(&secrets);
    // The user's usual settings: precise events, notifications and speech on.
    SettingKeys::voice.write(true);
    SettingKeys::desktopPet.write(false);
    SettingKeys::captureUsage.write(true);

    QElapsedTimer clock;
    clock.start();
    std::mutex heardMutex;
    std::vector<Arrival> heard;
    qint64 signalsReceived = 0;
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
                    const std::lock_guard lock(heardMutex);
                    if (r.path == QLatin1String("/api/signal")) {
                        signalsReceived += r.json().value(QStringLiteral("signals")).toArray().size();
                    } else {
                        heard.push_back(Arrival{r.path, clock.elapsed()});
                    }
                    cloud->server().clearRequests();
                },
                Qt::DirectConnection);
        },
        Qt::BlockingQueuedConnection);

    HttpClients http;
    CloudConfig cloudConfig;
    AuthSession auth(http.general, &cloudConfig);
    Speaker speaker(http.general);
    PetStore store(StoreLinks{http, cloudConfig, auth, speaker, nullptr});
    std::unique_ptr<PetView> panel;
    if (!closed) {
        panel = std::make_unique<PetView>(store);
        panel->setTab(MainPanelTab::monitor);
        panel->show();
    }
    int rankings = 0;
    QObject::connect(&store.monitor(), &MonitorState::attentionHeadlineChanged, [&rankings] { ++rankings; });

    // The main thread's stalls: how late a 100 ms tick comes.
    qint64 lastTick = clock.elapsed();
    qint64 longestStall = 0;
    double peakDuring = 0;
    double peakAfter = 0;
    double atEnd = 0;
    const qint64 burstStart = 2000;  // the store's start-up settles first
    const qint64 burstEnd = burstStart + qint64(seconds) * 1000;
    const qint64 runEnd = burstEnd + qint64(after) * 1000;
    QTimer ticks;
    ticks.setInterval(100);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestStall = std::max(longestStall, now - lastTick - 100);
        lastTick = now;
        const double rss = double(residentKb()) / 1024.0;
        (now < burstEnd ? peakDuring : peakAfter) = std::max(now < burstEnd ? peakDuring : peakAfter, rss);
        atEnd = rss;
    });
    ticks.start();

    // The hook scripts: each appends its line to the inbox, at an even pace.
    std::atomic<qint64> written{0};
    std::thread writer([&] {
        QThread::msleep(burstStart);
        QFile inbox(OrvikHome::inboxPath());
        if (!inbox.open(QIODevice::WriteOnly | QIODevice::Append)) {
            std::fprintf(stderr, "cannot open the inbox\n");
            return;
        }
        const qint64 lines = qint64(rate) * seconds;
        QElapsedTimer pace;
        pace.start();
        for (qint64 n = 0; n < lines; ++n) {
            while (pace.elapsed() < n * 1000 / rate) {
                QThread::usleep(500);
            }
            inbox.write(hookLine(n, bytes));
            inbox.flush();
            written = n + 1;
        }
    });

    const qint64 tabAt = burstStart + 30000;
    const qint64 chatAt = burstStart + 45000;
    std::optional<qint64> tabClicked;
    std::optional<qint64> chatSent;
    while (clock.elapsed() < runEnd) {
        const qint64 now = clock.elapsed();
        if (!tabClicked && now >= tabAt) {
            tabClicked = now;
            if (panel) {
                panel->tabBar()->button(MainPanelTab::chat)->click();
                panel->tabBar()->button(MainPanelTab::monitor)->click();
            } else {
                store.refresh();  // what the tab's appearance asks for
            }
        }
        if (!chatSent && now >= chatAt) {
            chatSent = now;
            store.send(QStringLiteral("在吗？"));
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    writer.join();

    std::printf("%d hook lines a second for %d s (%lld written, about %d bytes each), panel %s:\n", rate,
                seconds, (long long)written.load(), bytes,
                closed ? "never opened" : "open on the monitor tab");
    {
        const std::lock_guard lock(heardMutex);
        std::vector<qint64> syncs;
        std::optional<qint64> tabSync;
        std::optional<qint64> chatReached;
        for (const Arrival& a : heard) {
            if (a.path == QLatin1String("/api/sync")) {
                syncs.push_back(a.ms);
                if (tabClicked && !tabSync && a.ms >= *tabClicked) {
                    tabSync = a.ms;
                }
            } else if (a.path == QLatin1String("/api/chat") && chatSent && !chatReached) {
                chatReached = a.ms;
            }
        }
        qint64 largestGap = 0;
        qint64 lastSync = burstStart;
        QString times;
        for (const qint64 at : syncs) {
            if (at >= burstStart) {
                largestGap = std::max(largestGap, at - lastSync);
                lastSync = at;
                times += QStringLiteral(" %1").arg((at - burstStart) / 1000.0, 0, 'f', 1);
            }
        }
        largestGap = std::max(largestGap, runEnd - lastSync);
        std::printf("  syncs at (s into the burst):%s\n", qPrintable(times));
        std::printf("  largest gap between syncs: %.1f s (goal: at most 12 s)\n", largestGap / 1000.0);
        std::printf("  the tab's sync: %s\n",
                    tabSync
                        ? qPrintable(QStringLiteral("at the cloud after %1 ms").arg(*tabSync - *tabClicked))
                        : "never");
        std::printf("  the chat sent %.0f s in: %s\n", (chatAt - burstStart) / 1000.0,
                    chatReached
                        ? qPrintable(QStringLiteral("at the cloud after %1 ms").arg(*chatReached - *chatSent))
                        : "never");
        std::printf("  signals received by the cloud: %lld\n", (long long)signalsReceived);
    }
    std::printf("  attention rankings: %d; the main thread's longest stall: %lld ms\n", rankings,
                (long long)longestStall);
    std::printf(
        "  resident memory: peak %.0f MB during the burst, peak %.0f MB in the %d s after, %.0f MB at the "
        "end\n",
        peakDuring, peakAfter, after, atEnd);
    std::fflush(stdout);

    panel.reset();
    QMetaObject::invokeMethod(
        &onCloudThread, [&] { delete cloud; }, Qt::BlockingQueuedConnection);
    cloudThread.quit();
    cloudThread.wait();
    SecretBackend::setShared(nullptr);
    std::_Exit(0);  // the store's background work is not waited for
}
