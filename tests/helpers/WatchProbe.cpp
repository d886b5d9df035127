// Stops and starts again the watch of every pointer press on an X display, as the panel does each time it
// closes and opens, for the end-to-end tests (DISPLAY names the display; the xcb platform is forced).
//
//   watch_probe restart <pointer_probe> <x> <y>
//       watches; taps at (x, y) with pointer_probe while nothing reads the watch's connection (as when the
//       application is busy elsewhere), waits a moment, stops the watch and starts it again, right-clicks
//       there, and prints what the watch heard once it had started again ("pressed 3", "released 3", one a
//       line) when the right button's release came: exit 0; exit 1 when a step failed or no release came in
//       60 s.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "platform/x11/X11PointerWatch.h"

namespace {

constexpr int kLimitMs = 60000;

bool play(const QString& probe, const QString& how, const QString& x, const QString& y) {
    QProcess child;
    child.start(probe, {how, x, y});
    return child.waitForFinished(kLimitMs) && child.exitStatus() == QProcess::NormalExit &&
           child.exitCode() == 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5 || args[1] != QLatin1String("restart")) {
        std::fprintf(stderr, "usage: watch_probe restart <pointer_probe> <x> <y>\n");
        return 2;
    }
    const QString& probe = args[2];
    orvik::X11PointerWatch watch;
    if (!watch.start()) {
        std::fprintf(stderr, "watch_probe: the display tells of no raw pointer events\n");
        return 1;
    }
    if (!play(probe, QStringLiteral("tap"), args[3], args[4])) {
        std::fprintf(stderr, "watch_probe: the tap was not played\n");
        return 1;
    }
    // The tap's press and release reach the watch's connection meanwhile; stopping it sends a request, and
    // xcb reads what came with it.
    QThread::msleep(300);
    watch.stop();
    watch.start();

    QStringList heard;
    QObject::connect(&watch, &orvik::X11PointerWatch::pressed, &app,
                     [&](int button) { heard << QStringLiteral("pressed %1").arg(button); });
    QObject::connect(&watch, &orvik::X11PointerWatch::released, &app, [&](int button) {
        heard << QStringLiteral("released %1").arg(button);
        if (button == 3) {
            QCoreApplication::exit(0);
        }
    });
    QTimer::singleShot(0, &app, [&] {
        if (!play(probe, QStringLiteral("right-click"), args[3], args[4])) {
            std::fprintf(stderr, "watch_probe: the right-click was not played\n");
            QCoreApplication::exit(1);
        }
    });
    QTimer::singleShot(kLimitMs, &app, [] {
        std::fprintf(stderr, "watch_probe: no release of the right button came\n");
        QCoreApplication::exit(1);
    });
    const int code = QGuiApplication::exec();
    for (const QString& line : heard) {
        std::printf("%s\n", qPrintable(line));
    }
    return code;
}
