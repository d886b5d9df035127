#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

// Every test executable runs with a QApplication on the offscreen platform, so widgets, timers, sockets and
// coroutines all have their event loop.
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
