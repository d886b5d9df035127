// A reply streamed into a long chat with the panel open: which widgets repaint and how much CPU it costs.
// The panel is shown offscreen with 80 messages; 1,000 tokens are streamed into a new pet message through the
// chat state's timeline, with the event loop turning after each (as when they arrive from the network).
// The frame clock is held still, so the counts show what the streaming repaints, not the header's animation.
// Goal: header, tab bar and quota card unpainted; under 0.25 s of CPU per 1,000 tokens.
// Then replies of 1, 2 and 4 MB (UTF-8) stream through the chat turn's step for each piece, each piece 1 to
// 8 characters as a chat model sends them, with the desktop pet's speech bubble showing too and the event
// loop turning after each piece. Goal: the main thread's time grows linearly with the reply's length. A
// folder as argument saves the panel's pictures there: after the short reply and after the 1 MB one.
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>
#include <cstdio>

#include "CpuTime.h"
#include "cloud/AuthSession.h"
#include "cloud/CloudConfig.h"
#include "desktop/DesktopPetView.h"
#include "panel/ChatTab.h"
#include "panel/ChatTimelineView.h"
#include "panel/PanelHeader.h"
#include "panel/PanelTabBar.h"
#include "panel/PetView.h"
#include "panel/QuotaBarsView.h"
#include "pet/PetScene.h"
#include "platform/Clock.h"
#include "platform/HttpClients.h"
#include "store/PetStore.h"
#include "voice/Speaker.h"

using namespace orvik;

namespace {

constexpr int kMessages = 80;
constexpr int kTokens = 1000;

// Time stands still and no timer fires: the store's loops and the avatar's frames stay quiet.
class StillClock final : public Clock {
public:
    QDateTime now() const override { return at_; }
    std::unique_ptr<TimerHandle> start(std::chrono::milliseconds, bool, QObject*, Callback) override {
        return std::make_unique<Idle>();
    }

private:
    class Idle final : public TimerHandle {
    public:
        void stop() override {}
        bool isActive() const override { return false; }
    };
    QDateTime at_ = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
};

// Counts paint events per part of the panel.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(const QList<std::pair<const char*, QWidget*>>& parts) : parts_(parts) {}
    QHash<QString, int> counts;
    QHash<QString, int> byClass;  // every painted widget, by its class

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            if (auto* widget = qobject_cast<QWidget*>(watched)) {
                counts[partOf(widget)] += 1;
                byClass[QString::fromLatin1(widget->metaObject()->className())] += 1;
            }
        }
        return false;
    }

private:
    QString partOf(QWidget* widget) const {
        for (const auto& [name, part] : parts_) {
            if (widget == part || part->isAncestorOf(widget)) {
                return QString::fromLatin1(name);
            }
        }
        return QStringLiteral("other");
    }
    QList<std::pair<const char*, QWidget*>> parts_;
};

// Streams replies of growing size into a new pet message with the panel and the speech bubble showing, and
// prints the main thread's CPU time for each.
void streamLongReplies(PetStore& store, QWidget& panel, const QString& pictures) {
    DesktopPetView desktop(&store, PetScene::create(QSizeF(200, 200)));
    desktop.resize(300, 420);
    desktop.show();
    const QString pieces[] = {
        QStringLiteral("嗯"),       QStringLiteral("，"),     QStringLiteral("这段"),
        QStringLiteral("代码"),     QStringLiteral("看起来"), QStringLiteral(" ok "),
        QStringLiteral("function"), QStringLiteral("\n"),     QStringLiteral("我们可以")};
    std::printf("long replies, pieces of 1 to 8 characters, the event loop turning after each:\n");
    double perMegabyteAtOne = 0;
    for (const int megabytes : {1, 2, 4}) {
        ChatMessage reply;
        reply.role = ChatMessage::Role::pet;
        store.chat().timeline()->append(reply);
        store.companion().setReply(QString());
        QCoreApplication::processEvents();
        const qint64 bytes = qint64(megabytes) << 20;
        qint64 sent = 0;
        int count = 0;
        const double started = threadCpuSeconds();
        for (int i = 0; sent < bytes; ++i, ++count) {
            const QString& piece = pieces[i % std::size(pieces)];
            store.addReplyPiece(reply.id, piece);
            sent += piece.toUtf8().size();
            QCoreApplication::processEvents();
        }
        const double cpu = threadCpuSeconds() - started;
        if (megabytes == 1) {
            perMegabyteAtOne = cpu;
        }
        const bool whole = store.chat().timeline()->text(reply.id).value_or(QString()).size() ==
                           store.companion().reply().size();
        std::printf("  %d MB, %d pieces: %.2f s of the main thread, %.2f s per MB (x%.2f of 1 MB's)%s\n",
                    megabytes, count, cpu, cpu / megabytes, cpu / megabytes / perMegabyteAtOne,
                    whole ? "" : "  TEXT DIFFERS");
        std::fflush(stdout);  // a long run shows each line as it comes
        if (megabytes == 1 && !pictures.isEmpty()) {
            panel.grab().save(pictures + QStringLiteral("/long.png"));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("ORVIK_API_URL", "http://127.0.0.1:9");  // nothing listens: the cloud stays out of the picture
    QApplication app(argc, argv);
    StillClock still;
    Clock::setShared(&still);

    HttpClients http;
    CloudConfig cloudConfig;
    AuthSession auth(http.general, &cloudConfig);
    Speaker speaker(http.general);
    auto store = std::make_unique<PetStore>(StoreLinks{http, cloudConfig, auth, speaker, nullptr});
    QList<ChatMessage> chat;
    for (int i = 0; i < kMessages; ++i) {
        ChatMessage m;
        m.role = i % 2 == 0 ? ChatMessage::Role::user : ChatMessage::Role::pet;
        m.text =
            QStringLiteral("第 %1 条消息，").arg(i) + QStringLiteral("写代码的一天。").repeated(1 + i % 4);
        chat << m;
    }
    store->chat().setMessages(chat);

    PetView panel(*store);
    panel.show();
    // Until the store's start-up and the first paint are over.
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < 500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    PaintCounter counter({{"header", panel.header()},
                          {"tab bar", panel.tabBar()},
                          {"quota card", panel.chatTab()->quotaBars()},
                          {"timeline", panel.chatTab()->timeline()},
                          {"panel", &panel}});
    app.installEventFilter(&counter);

    ChatMessage reply;
    reply.role = ChatMessage::Role::pet;
    store->chat().timeline()->append(reply);
    const QString pieces[] = {QStringLiteral("嗯"),   QStringLiteral("，"),     QStringLiteral("这段"),
                              QStringLiteral("代码"), QStringLiteral("看起来"), QStringLiteral(" ok ")};
    const double started = cpuSeconds();
    for (int i = 0; i < kTokens; ++i) {
        store->chat().timeline()->appendToken(reply.id, pieces[i % std::size(pieces)]);
        QCoreApplication::processEvents();
    }
    const double cpu = cpuSeconds() - started;
    app.removeEventFilter(&counter);

    std::printf("timeline_stream: %d messages, %d tokens streamed\n", kMessages, kTokens);
    std::printf("  CPU: %.3f s per 1,000 tokens (goal < 0.25 s)\n", cpu * 1000.0 / kTokens);
    for (const char* part : {"header", "tab bar", "quota card", "timeline", "panel", "other"}) {
        std::printf("  paints %-11s %d\n", part, counter.counts.value(QString::fromLatin1(part)));
    }
    std::printf("  paints by class:\n");
    QStringList classes = counter.byClass.keys();
    classes.sort();
    for (const QString& name : classes) {
        std::printf("    %-26s %d\n", qPrintable(name), counter.byClass.value(name));
    }
    const bool quiet = counter.counts.value("header") == 0 && counter.counts.value("tab bar") == 0 &&
                       counter.counts.value("quota card") == 0;
    std::printf("  header, tab bar and quota card unpainted: %s\n", quiet ? "yes" : "NO");
    const QString pictures = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (!pictures.isEmpty()) {
        panel.grab().save(pictures + QStringLiteral("/short.png"));
    }
    streamLongReplies(*store, panel, pictures);
    store.reset();
    Clock::setShared(nullptr);
    return 0;
}
