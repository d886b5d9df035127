// How long the approval card holds the main thread when a tool call's summary is 65,536 characters of one
// kind: emoji joined into one sequence by zero-width joiners, whole family sequences side by side, flags,
// emoji with a skin tone, and plain scripts for comparison. For each: the wall time from handing the card the
// request until it is laid out and painted at the panel's width, as the panel does when a request comes in.
// Goal: every kind under 0.5 s.
//
//   bench_approval_card [--chars <count>] [--width <pixels>]   (65536, 340)
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <cstdio>

#include "OffscreenHome.h"
#include "Options.h"
#include "cloud/AuthSession.h"
#include "cloud/CloudConfig.h"
#include "panel/ApprovalCard.h"
#include "platform/HttpClients.h"
#include "store/PetStore.h"
#include "voice/Speaker.h"

using namespace orvik;

namespace {

// `unit` repeated up to `chars` UTF-16 code units, never cut inside a surrogate pair.
QString filled(const QString& unit, qsizetype chars) {
    QString text = unit.repeated(chars / unit.size() + 1).left(chars);
    if (!text.isEmpty() && text.back().isHighSurrogate()) {
        text.chop(1);
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    OffscreenHome home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("ORVIK_API_URL", "http://127.0.0.1:9");  // nothing listens: the cloud stays out of the picture
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int chars = option(args, QStringLiteral("--chars"), 65536);
    const int width = option(args, QStringLiteral("--width"), 340);

    HttpClients http;
    CloudConfig cloudConfig;
    AuthSession auth(http.general, &cloudConfig);
    Speaker speaker(http.general);
    PetStore store(StoreLinks{http, cloudConfig, auth, speaker, nullptr});

    const QString woman = QString::fromUcs4(U"\U0001F469");
    const QString zwj = QString(QChar(0x200D));
    const std::pair<const char*, QString> kinds[] = {
        {"emoji joined into one sequence", woman + zwj},
        {"family sequences side by side", QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467")},
        {"flags", QString::fromUcs4(U"\U0001F1E8\U0001F1F3")},
        {"emoji with a skin tone", QString::fromUcs4(U"\U0001F44D\U0001F3FD")},
        {"combining marks on one letter", QStringLiteral("e") + QString(QChar(0x0301)).repeated(64)},
        {"Chinese", QStringLiteral("写代码的一天")},
        {"Latin without spaces", QStringLiteral("abcdefghij")},
        {"Latin words", QStringLiteral("npm run build ")},
    };
    std::printf("approval card at %d px, summaries of %d UTF-16 characters\n", width, chars);
    QImage canvas(width, 400, QImage::Format_ARGB32_Premultiplied);
    int id = 0;
    for (const auto& [name, unit] : kinds) {
        ApprovalCard card(store);
        card.resize(width, 300);
        card.show();
        QCoreApplication::processEvents();
        PermRequest request{QStringLiteral("request-%1").arg(++id), QStringLiteral("Bash"),
                            filled(unit, chars)};
        QElapsedTimer wall;
        wall.start();
        card.setRequests({request});
        QCoreApplication::processEvents();
        card.render(&canvas);
        std::printf("  %-32s %7.3f s\n", name, wall.elapsed() / 1000.0);
    }
    return 0;
}
