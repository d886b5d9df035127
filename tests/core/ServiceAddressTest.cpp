/*
 * Checks which address each service uses: an environment variable wins over the stored setting,
 * which wins over the built-in default.
 */
#include <gtest/gtest.h>

#include "core/ServiceAddress.h"
#include "core/SettingKeys.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"

using namespace orvik;
using test::ScopedEnv;

TEST(ServiceAddress, EnvironmentThenSettingThenDefault) {
    test::TempHome home;
    // Cleared first, so that variables set on the machine running the tests cannot change the
    // results.
    ScopedEnv dash("ORVIK_DASHSCOPE_URL", std::nullopt);
    ScopedEnv ws("ORVIK_DASHSCOPE_WS_URL", std::nullopt);
    ScopedEnv doubao("ORVIK_DOUBAO_URL", std::nullopt);
    EXPECT_EQ(ServiceAddress::dashscope(), "https://dashscope.aliyuncs.com");
    EXPECT_EQ(ServiceAddress::dashscopeWebSocket(), "wss://dashscope.aliyuncs.com");
    EXPECT_EQ(ServiceAddress::doubao(), "https://openspeech.bytedance.com");

    SettingKeys::dashscopeURL.write(" https://dash.example/ ");
    SettingKeys::doubaoURL.write("https://speech.example//");
    EXPECT_EQ(ServiceAddress::dashscope(), "https://dash.example");
    // The socket address follows the HTTP one in force: https becomes wss, and http becomes ws
    // further down. Only its own variable replaces it.
    EXPECT_EQ(ServiceAddress::dashscopeWebSocket(), "wss://dash.example");
    // Every trailing slash goes, not just one.
    EXPECT_EQ(ServiceAddress::doubao(), "https://speech.example");

    {
        ScopedEnv local("ORVIK_DASHSCOPE_URL", "http://127.0.0.1:8080/");
        ScopedEnv blank("ORVIK_DOUBAO_URL", "  ");
        EXPECT_EQ(ServiceAddress::dashscope(), "http://127.0.0.1:8080");
        EXPECT_EQ(ServiceAddress::dashscopeWebSocket(), "ws://127.0.0.1:8080");
        EXPECT_EQ(ServiceAddress::doubao(), "https://speech.example");  // a blank override is none
        ScopedEnv socket("ORVIK_DASHSCOPE_WS_URL", "ws://127.0.0.1:9090");
        EXPECT_EQ(ServiceAddress::dashscopeWebSocket(), "ws://127.0.0.1:9090");
    }

    // The overrides ended with the block above, so a blank setting now leads to the default.
    SettingKeys::dashscopeURL.write("   ");
    EXPECT_EQ(ServiceAddress::dashscope(), "https://dashscope.aliyuncs.com");
}
