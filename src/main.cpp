#include <QApplication>

#include "app/OrvikApp.h"
#include "app/SystemServices.h"
#include "platform/UserHome.h"

int main(int argc, char** argv) {
    // Without HOME we would watch another data folder than the one the hook scripts write to.
    orvik::UserHome::adoptIntoEnvironment();
    // The floating pet moves its own window, which Wayland forbids: prefer X11 (XWayland) when a display
    // exists.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && qEnvironmentVariableIsSet("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    // Through shared memory each repaint of a window first waits for the X server to finish the last one (a
    // round trip); the tray icon repaints nine times a second, and its few pixels travel faster over the
    // socket. Set only while the display connection opens, so the programs we start keep their own choice.
    const bool sharedMemoryChosen = qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    if (!sharedMemoryChosen) {
        qputenv("QT_XCB_NO_MITSHM", "1");
    }
    QApplication app(argc, argv);
    if (!sharedMemoryChosen) {
        qunsetenv("QT_XCB_NO_MITSHM");
    }
    QApplication::setApplicationName(QStringLiteral("orvik"));
    QApplication::setOrganizationName(QStringLiteral("orvik"));
    QApplication::setQuitOnLastWindowClosed(false);
    const orvik::SystemServices services;
    orvik::OrvikApp orvikApp;
    if (orvikApp.handOverLaunchUrls(QCoreApplication::arguments())) {
        return 0;
    }
    orvikApp.start();
    return QApplication::exec();
}
