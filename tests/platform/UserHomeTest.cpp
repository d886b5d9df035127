#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "platform/OrvikHome.h"
#include "platform/UserHome.h"
#include "support/ScopedEnv.h"

using namespace orvik;

namespace {

QString accountHome() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr ? QFile::decodeName(entry->pw_dir) : QString();
}

}  // namespace

// The hook scripts take the account's home when HOME is unset or empty; the data folder we watch must be the
// one they write to, and everything that follows QDir::homePath() must agree once the app has adopted it.
TEST(UserHome, UnsetOrEmptyHomeMeansTheAccountsHome) {
    const QString account = accountHome();
    ASSERT_FALSE(account.isEmpty());
    for (const std::optional<QByteArray>& value :
         {std::optional<QByteArray>(), std::optional<QByteArray>("")}) {
        const char* what = value ? "empty" : "unset";
        test::ScopedEnv home("HOME", value);
        EXPECT_EQ(UserHome::path(), account) << what;
        EXPECT_EQ(OrvikHome::dir(), account + "/.orvik") << what;

        UserHome::adoptIntoEnvironment();
        EXPECT_EQ(qgetenv("HOME"), QFile::encodeName(account)) << what;
        EXPECT_EQ(QDir::homePath(), account) << what;
        EXPECT_EQ(OrvikHome::dir(), account + "/.orvik") << what;
    }
}

TEST(UserHome, ASetHomeIsKept) {
    test::ScopedEnv home("HOME", QByteArray("/tmp/orvik-home-test/"));
    EXPECT_EQ(UserHome::path(), "/tmp/orvik-home-test");
    EXPECT_EQ(UserHome::path(), QDir::homePath());
    UserHome::adoptIntoEnvironment();
    EXPECT_EQ(qgetenv("HOME"), "/tmp/orvik-home-test/");
    EXPECT_EQ(OrvikHome::dir(), "/tmp/orvik-home-test/.orvik");
}
