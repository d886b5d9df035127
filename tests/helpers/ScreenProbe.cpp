// Looks at an X display for the end-to-end tests of the tray shell (DISPLAY names the display; the xcb
// platform is forced).
//
//   screen_probe wait-tray <ms>   exit 0 once a system tray (the XEmbed tray manager) is there, 1 after <ms>
//   screen_probe grab <file.png>  saves a picture of the whole screen; exit 0 when it was written
//   screen_probe window <title> <x> <y> <w> <h>
//                                 shows a plain top-level window all in #3070b0 with that title there
//                                 (another program's window, for a window manager to stack and focus) until
//                                 it is killed
//   screen_probe button <title> <x> <y> <w> <h>
//                                 shows a push button as a top-level window of its own with that title there
//                                 and prints "pressed" when it goes down and "clicked" when a click on it is
//                                 whole, until it is killed

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args[1] == QLatin1String("wait-tray")) {
        const qint64 limitMs = args[2].toLongLong();
        QElapsedTimer elapsed;
        elapsed.start();
        // The tray manager announces itself to the display's clients; checking between events costs nothing.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &app, [&] {
            if (QSystemTrayIcon::isSystemTrayAvailable()) {
                QCoreApplication::exit(0);
            } else if (elapsed.elapsed() > limitMs) {
                std::fprintf(stderr, "screen_probe: no system tray after %lld ms\n", limitMs);
                QCoreApplication::exit(1);
            }
        });
        poll.start(50);
        return QApplication::exec();
    }
    if (args.size() == 3 && args[1] == QLatin1String("grab")) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr) {
            std::fprintf(stderr, "screen_probe: no screen\n");
            return 1;
        }
        const QPixmap picture = screen->grabWindow(0);
        if (picture.isNull() || !picture.save(args[2], "PNG")) {
            std::fprintf(stderr, "screen_probe: could not save %s\n", qPrintable(args[2]));
            return 1;
        }
        return 0;
    }
    if (args.size() == 7 && args[1] == QLatin1String("window")) {
        QWidget window;
        window.setWindowTitle(args[2]);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(0x30, 0x70, 0xb0));
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        window.setGeometry(args[3].toInt(), args[4].toInt(), args[5].toInt(), args[6].toInt());
        window.show();
        return QApplication::exec();
    }
    if (args.size() == 7 && args[1] == QLatin1String("button")) {
        QPushButton button(QStringLiteral("OK"));
        button.setWindowTitle(args[2]);
        button.setGeometry(args[3].toInt(), args[4].toInt(), args[5].toInt(), args[6].toInt());
        const auto say = [](const char* what) {
            std::printf("%s\n", what);
            std::fflush(stdout);
        };
        QObject::connect(&button, &QPushButton::pressed, &app, [&] { say("pressed"); });
        QObject::connect(&button, &QPushButton::clicked, &app, [&] { say("clicked"); });
        button.show();
        return QApplication::exec();
    }
    std::fprintf(stderr,
                 "usage: screen_probe wait-tray <ms> | grab <file.png> | window <title> <x> <y> <w> <h> | "
                 "button <title> <x> <y> <w> <h>\n");
    return 2;
}
