#include <QApplication>
#include <QProcessEnvironment>

#include "app/DevModeRunner.h"
#include "app/DevModes.h"
#include "app/OrvikApp.h"
#include "app/SystemServices.h"
#include "platform/QtTranslations.h"
#include "platform/UserHome.h"

namespace {

void nameApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("orvik"));
    QCoreApplication::setOrganizationName(QStringLiteral("orvik"));
}

}  // namespace

int main(int argc, char** argv) {
    // Without HOME we would watch another data folder than the one the hook scripts write to.
    orvik::UserHome::adoptIntoEnvironment();
    if (const auto mode = orvik::selectDevMode(QProcessEnvironment::systemEnvironment());
        mode && orvik::DevModeRunner::runsWithoutShell(*mode)) {
        const QCoreApplication app(argc, argv);
        nameApplication();
        orvik::DevModeRunner::runWithoutShell(*mode, [](int code) { QCoreApplication::exit(code); });
        return QCoreApplication::exec();
    }
    // The floating pet moves its own window, which Wayland forbids: prefer X11 (XWayland) when a display
    // exists.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && qEnvironmentVariableIsSet("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    nameApplication();
    orvik::installQtTranslations();
    QApplication::setQuitOnLastWindowClosed(false);
    const orvik::SystemServices services;
    orvik::OrvikApp orvikApp;
    if (orvikApp.handOverLaunchUrls(QCoreApplication::arguments())) {
        return 0;
    }
    orvikApp.start();
    return QApplication::exec();
}
