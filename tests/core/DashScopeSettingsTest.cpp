/*
 * Checks where the DashScope key is taken from: the keychain item, then the DASHSCOPE_API_KEY
 * variable, then .orvik/dashscope.env in the home directory. A blank or refused keychain or
 * environment value counts as absent and the lookup moves on. Each case gets its own home,
 * in-memory secret backend and scoped variable, so a key set up on the machine cannot affect the
 * result.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/DashScopeSettings.h"
#include "core/KeychainSecret.h"
#include "platform/SecretBackend.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

using Opt = std::optional<QByteArray>;

// An absent source and an empty one are separate cases: an empty variable is passed over, whereas
// an empty value in the file is returned as an empty key.
struct KeyCase {
    const char* name;
    Opt keychain;
    Opt env;
    Opt file;
    std::optional<QString> expected;
};

}  // namespace

TEST(DashScopeSettings, KeyComesFromKeychainThenEnvironmentThenFile) {
    // In the file the first line holding the name and its equals sign decides, which is why an
    // export prefix and even a commented line match. The value is trimmed before its outer quotes
    // go: 'sk-a'b' with spaces around it gives sk-a'b. An environment value is not trimmed, so its
    // leading space gets it refused.
    const KeyCase cases[] = {
        {"nothing anywhere", {}, {}, {}, std::nullopt},
        {"keychain wins", "sk-chain", "sk-env", "DASHSCOPE_API_KEY=sk-file\n", "sk-chain"},
        {"blank keychain item is skipped", "   ", "sk-env", {}, "sk-env"},
        {"environment before file", {}, "sk-env", "DASHSCOPE_API_KEY=sk-file\n", "sk-env"},
        {"leading space of the environment refused", {}, " sk-env", {}, std::nullopt},
        {"line break in the environment refused, file next",
         {},
         "sk-env\r\nX-Injected: 1",
         "DASHSCOPE_API_KEY=sk-file\n",
         "sk-file"},
        {"key with CJK in the keychain refused, environment next", "sk-密钥", "sk-env", {}, "sk-env"},
        {"control character in the keychain refused", "sk-a\x01b", {}, {}, std::nullopt},
        {"empty environment passed over", {}, "", "DASHSCOPE_API_KEY=sk-file\n", "sk-file"},
        {"double quotes stripped", {}, {}, "export DASHSCOPE_API_KEY=\"sk-dq\"\n", "sk-dq"},
        {"single quotes stripped", {}, {}, "DASHSCOPE_API_KEY='sk-sq'\n", "sk-sq"},
        {"carriage return stripped", {}, {}, "OTHER=1\r\nDASHSCOPE_API_KEY=sk-crlf\r\n", "sk-crlf"},
        {"inner quotes stay", {}, {}, "DASHSCOPE_API_KEY= 'sk-a'b' \n", "sk-a'b"},
        {"tabs and inner spaces refused", {}, {}, "DASHSCOPE_API_KEY= \tsk a'b\t \n", std::nullopt},
        {"empty value is a key, later lines unread",
         {},
         {},
         "DASHSCOPE_API_KEY=\nDASHSCOPE_API_KEY=sk-2\n",
         QString("")},
        {"commented line first counts",
         {},
         {},
         "# DASHSCOPE_API_KEY=sk-old\nDASHSCOPE_API_KEY=sk-new\n",
         "sk-old"},
        {"file without the name", {}, {}, "OTHER_KEY=x\n\n", std::nullopt},
    };
    for (const KeyCase& c : cases) {
        test::TempHome home;
        MemorySecretBackend backend;
        // The shared backend is a plain pointer to a local object, so it is set before the lookup
        // and cleared before that object goes out of scope at the end of the round.
        SecretBackend::setShared(&backend);
        if (c.keychain) {
            ASSERT_TRUE(backend.save(KeychainItems::dashscopeService, KeychainItems::apiKeyAccount,
                                     QString::fromUtf8(*c.keychain)));
        }
        test::ScopedEnv env("DASHSCOPE_API_KEY", c.env);
        if (c.file) {
            home.write(".orvik/dashscope.env", *c.file);
        }
        EXPECT_EQ(DashScopeSettings::dashscopeKey(), c.expected) << c.name;
        SecretBackend::setShared(nullptr);
    }
}

TEST(DashScopeSettings, KeyFileThatIsNotAFileGivesNoKey) {
    test::TempHome home;
    MemorySecretBackend backend;
    SecretBackend::setShared(&backend);
    test::ScopedEnv env("DASHSCOPE_API_KEY", std::nullopt);
    // Writing a file beneath this path turns dashscope.env into a directory: the path exists but
    // cannot be read as a key file.
    home.write(".orvik/dashscope.env/inner", "DASHSCOPE_API_KEY=sk\n");
    EXPECT_EQ(DashScopeSettings::dashscopeKey(), std::nullopt);
    SecretBackend::setShared(nullptr);
}
