/*
 * Points TMPDIR at a fresh folder and checks which folder PrivateTempDir picks there, with which
 * mode, and what it does when the usual name is taken or TMPDIR does not exist. The folder is
 * looked at with lstat, so a link cannot pass for a directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/PrivateTempDir.h"
#include "support/ScopedEnv.h"

using namespace orvik;

namespace {

// If lstat fails, the expectation is recorded and the mode is 0, so the caller's S_ISDIR check
// fails as well.
mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode;
}

// The temporary root moved to a folder of the test's own.
struct TempRoot {
    // The order of the members matters: env reads root.path() when it is built, and it is
    // destroyed before the folder is removed.
    QTemporaryDir root;
    test::ScopedEnv env{"TMPDIR", root.path().toUtf8()};
    // For user id 1000 this is <root>/orvik-1000.
    QString usual() const { return root.path() + QStringLiteral("/orvik-%1").arg(::geteuid()); }
};

}  // namespace

TEST(PrivateTempDir, MakesThePerUserFolderPrivateAndTightensALooseOne) {
    TempRoot tmp;
    const auto made = PrivateTempDir::path();
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, tmp.usual());
    EXPECT_TRUE(S_ISDIR(modeOf(*made)));
    EXPECT_EQ(modeOf(*made) & 0777, 0700u);

    // Loosened by hand to 0755; the next call to path() has to bring the existing folder back to
    // 0700.
    ASSERT_EQ(::chmod(QFile::encodeName(*made).constData(), 0755), 0);
    EXPECT_EQ(PrivateTempDir::path(), tmp.usual());
    EXPECT_EQ(modeOf(*made) & 0777, 0700u);
}

TEST(PrivateTempDir, ATakenNameIsNeverUsed) {
    for (const char* squatter : {"link", "file"}) {
        SCOPED_TRACE(squatter);
        TempRoot tmp;
        QTemporaryDir elsewhere;
        if (QByteArray(squatter) == "link") {
            ASSERT_TRUE(QFile::link(elsewhere.path(), tmp.usual()));
        } else {
            QFile file(tmp.usual());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const auto made = PrivateTempDir::path();
        ASSERT_TRUE(made);
        EXPECT_NE(*made, tmp.usual());
        // The substitute lies directly in this round's root. Each round sets a new TMPDIR, so a
        // choice remembered from the round before must not be returned.
        EXPECT_EQ(QFileInfo(*made).absolutePath(), tmp.root.path());
        EXPECT_TRUE(S_ISDIR(modeOf(*made)));
        EXPECT_EQ(modeOf(*made) & 0777, 0700u);
        // Every temporary file of the run lands in the same place.
        EXPECT_EQ(PrivateTempDir::path(), made);
        // Had the link been followed, something could have been created in the folder it leads to.
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    }
}

TEST(PrivateTempDir, FilePathTakesOnlyPlainNames) {
    TempRoot tmp;
    EXPECT_EQ(PrivateTempDir::filePath("pet_a_idle_1.mp4"), tmp.usual() + "/pet_a_idle_1.mp4");
    for (const char* bad : {"", "..", "a/b", "../x"}) {
        EXPECT_EQ(PrivateTempDir::filePath(bad), std::nullopt) << bad;
    }
}

TEST(PrivateTempDir, AMissingTemporaryFolderGivesNone) {
    QTemporaryDir root;
    test::ScopedEnv env{"TMPDIR", (root.path() + "/missing").toUtf8()};
    EXPECT_EQ(PrivateTempDir::path(), std::nullopt);
    EXPECT_EQ(PrivateTempDir::filePath("a.wav"), std::nullopt);
}
