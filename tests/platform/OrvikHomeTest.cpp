/*
 * Exercises OrvikHome against throwaway homes: what ensure() and ensurePetDir() create, which ids
 * and file names the path helpers turn down, and when the data folder is refused as a whole. Each
 * test builds its TempHome first, because the OrvikHome calls take no root and resolve below the
 * home in force. Modes are then read back from disk, through QFileInfo or stat.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>

#include "platform/OrvikHome.h"
#include "support/ForeignFolder.h"
#include "support/StderrCapture.h"
#include "support/TempHome.h"

using namespace orvik;

TEST(OrvikHome, EnsureMakesPrivateFolderAndInbox) {
    test::TempHome home;
    ASSERT_TRUE(OrvikHome::ensure());
    EXPECT_EQ(OrvikHome::dir(), home.file(".orvik"));
    // Qt's permission flags are hex digits, not octal: 0x0070 is group and 0x0007 is others, so
    // zero means neither has any access.
    EXPECT_EQ(QFileInfo(OrvikHome::dir()).permissions() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(OrvikHome::decisionsDir()).permissions() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(OrvikHome::inboxPath()).permissions() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(OrvikHome::inboxPath()).size(), 0);
    EXPECT_EQ(OrvikHome::petDir(".."), std::nullopt);
    EXPECT_EQ(OrvikHome::petDir("orvik"), home.file(".orvik/pets/orvik"));
    EXPECT_EQ(OrvikHome::petFile("orvik", "voice.json"), home.file(".orvik/pets/orvik/voice.json"));
    EXPECT_EQ(OrvikHome::petFile("orvik", "../x"), std::nullopt);
    EXPECT_EQ(OrvikHome::petFile("..", "voice.json"), std::nullopt);
}

TEST(OrvikHome, EnsurePetDirIsPrivateAndRefusesUnsafeIds) {
    test::TempHome home;
    const auto dir = OrvikHome::ensurePetDir("custom-1");
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, home.file(".orvik/pets/custom-1"));
    for (const QString& path : {OrvikHome::dir(), OrvikHome::petsDir(), *dir}) {
        EXPECT_TRUE(QFileInfo(path).isDir()) << path.toStdString();
        EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0) << path.toStdString();
    }
    for (const char* bad : {"", "..", "a/b"}) {
        EXPECT_EQ(OrvikHome::ensurePetDir(bad), std::nullopt) << bad;
    }
    EXPECT_FALSE(QDir(home.file(".orvik/pets/a")).exists());
}

// A folder the user made read-only on purpose keeps its owner bits; only others lose theirs.
TEST(OrvikHome, EnsureKeepsTheOwnerBitsTheUserChose) {
    test::TempHome home;
    ASSERT_TRUE(OrvikHome::ensure());
    const QByteArray dir = QFile::encodeName(OrvikHome::dir());
    ASSERT_EQ(::chmod(dir.constData(), 0500), 0);
    // 0500 already gives group and others nothing, so it must come back unchanged, not reset to
    // 0700.
    OrvikHome::ensure();
    struct stat st {};
    ASSERT_EQ(::stat(dir.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0500u);
    // Others may read here but not write, so the folder is tightened, 0755 to 0700, and not
    // refused.
    ASSERT_EQ(::chmod(dir.constData(), 0755), 0);
    EXPECT_TRUE(OrvikHome::ensure());
    ASSERT_EQ(::stat(dir.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// A data folder that is a link, open for others to write, or another user's: nothing is made or written
// there, and the refusal is said once.
TEST(OrvikHome, AForeignDataFolderIsRefusedAndSaidOnce) {
    // Runs one step past the last Foreign value; that extra round keeps .orvik itself sound and
    // loosens a folder inside it.
    for (int kind = 0; kind <= int(test::Foreign::otherOwner) + 1; ++kind) {
        SCOPED_TRACE(kind);
        test::TempHome home;
        const QString theirs = home.file("theirs");
        ASSERT_TRUE(QDir().mkpath(theirs));
        if (kind <= int(test::Foreign::otherOwner)) {
            if (!test::makeForeign(test::Foreign(kind), home.file(".orvik"), theirs)) {
                continue;  // another owner needs root
            }
        } else {
            // Only decisions/ is open to others.
            ASSERT_TRUE(QDir().mkpath(home.file(".orvik/decisions")));
            // The umask would trim a mode given at creation, so chmod sets the write bits for
            // group and others exactly.
            ASSERT_EQ(::chmod(QFile::encodeName(home.file(".orvik/decisions")).constData(), 0733), 0);
        }
        // Capture starts before the first call and spans all four, so a count of 1 shows that
        // repeats stay silent. Each round expects its own line, so the refusal can't be limited to
        // once per process.
        test::StderrCapture err;
        EXPECT_TRUE(OrvikHome::problem());
        EXPECT_FALSE(OrvikHome::ensure());
        EXPECT_FALSE(OrvikHome::ensure());
        EXPECT_EQ(OrvikHome::ensurePetDir("custom-1"), std::nullopt);
        EXPECT_FALSE(QFileInfo::exists(home.file(".orvik/inbox.jsonl")));
        EXPECT_TRUE(QDir(theirs).isEmpty());
        EXPECT_EQ(err.text().count("[HOME] not using the data folder: "), 1) << err.text().toStdString();
    }
}
