#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "platform/OrvikHome.h"
#include "platform/UserHome.h"

using namespace orvik;

namespace {

QString accountHome() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr ? QFile::decodeName(entry->pw_dir) : QString();
}

// Sets HOME (none: unsets it) for the life of the object.
class HomeVariable {
public:
    explicit HomeVariable(const std::optional<QByteArray>& value)
        : wasSet_(qEnvironmentVariableIsSet("HOME")), old_(qgetenv("HOME")) {
        value ? qputenv("HOME", *value) : qunsetenv("HOME");
    }
    ~HomeVariable() { wasSet_ ? qputenv("HOME", old_) : qunsetenv("HOME"); }

private:
    bool wasSet_;
    QByteArray old_;
};

}  // namespace

// The hook scripts take the account's home when HOME is unset or empty; the data folder we watch must be the
// one they write to, and everything that follows QDir::homePath() must agree once the app has adopted it.
TEST(UserHome, UnsetOrEmptyHomeMeansTheAccountsHome) {
    const QString account = accountHome();
    ASSERT_FALSE(account.isEmpty());
    for (const std::optional<QByteArray>& value :
         {std::optional<QByteArray>(), std::optional<QByteArray>("")}) {
        const char* what = value ? "empty" : "unset";
        HomeVariable home(value);
        EXPECT_EQ(UserHome::path(), account) << what;
        EXPECT_EQ(OrvikHome::dir(), account + "/.orvik") << what;

        UserHome::adoptIntoEnvironment();
        EXPECT_EQ(qgetenv("HOME"), QFile::encodeName(account)) << what;
        EXPECT_EQ(QDir::homePath(), account) << what;
        EXPECT_EQ(OrvikHome::dir(), account + "/.orvik") << what;
    }
}

TEST(UserHome, ASetHomeIsKept) {
    HomeVariable home(QByteArray("/tmp/orvik-home-test/"));
    EXPECT_EQ(UserHome::path(), "/tmp/orvik-home-test");
    EXPECT_EQ(UserHome::path(), QDir::homePath());
    UserHome::adoptIntoEnvironment();
    EXPECT_EQ(qgetenv("HOME"), "/tmp/orvik-home-test/");
    EXPECT_EQ(OrvikHome::dir(), "/tmp/orvik-home-test/.orvik");
}
