#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

#include "support/TestHttp.h"

// Every test executable runs with a QApplication on the offscreen platform, so widgets, timers, sockets and
// coroutines all have their event loop. The developer's own speech keys are dropped: a line spoken in a test
// must never reach a real service (tests that want a key set one themselves).
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    for (const char* name :
         {"DASHSCOPE_API_KEY", "DOUBAO_TTS_API_KEY", "VOLC_API_KEY", "VOLC_APPID", "VOLC_TOKEN"}) {
        qunsetenv(name);
    }
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    int result = 0;
    {
        // The clients go before the application, as the application object's do.
        orvik::HttpClients clients;
        orvik::test::setHttp(&clients);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
        orvik::test::setHttp(nullptr);
    }
    return result;
}
