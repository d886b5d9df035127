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
    QApplication app(argc, argv);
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
