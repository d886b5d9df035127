#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/Files.h"
#include "support/FileSizeLimit.h"
#include "support/TempHome.h"

using namespace orvik;

TEST(Files, SafePathComponent) {
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "/etc"}) {
        EXPECT_FALSE(isSafePathComponent(QString::fromUtf8(bad))) << bad;
    }
    EXPECT_FALSE(isSafePathComponent(QString("a") + QChar(0) + "b"));
    for (const char* good : {"orvik", "custom-1a2b", "...", "idle_1", "名字"}) {
        EXPECT_TRUE(isSafePathComponent(QString::fromUtf8(good))) << good;
    }
}

TEST(Files, ForeignWriteKeepsModeAndFollowsLink) {
    test::TempHome home;
    const QString target = home.write("agent/settings.json", "{}");
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    const QString link = home.file("link.json");
    ASSERT_TRUE(QFile::link(target, link));

    ASSERT_TRUE(writeForeignFileAtomic(link, "{\"a\":1}"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(*readFile(target), "{\"a\":1}");
    constexpr int kModeBits = 0x7077;  // owner, group, other
    EXPECT_EQ(int(QFileInfo(target).permissions()) & kModeBits,
              int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
}

// A write that the file system cuts short (here: a file size limit, as with a full disk) must fail and leave
// the old file whole, never commit a truncated file.
TEST(Files, AShortWriteFailsAndKeepsTheOldFile) {
    test::TempHome home;
    const QString path = home.write("agent/settings.json", "{\"old\": true}");

    {
        test::FileSizeLimit limit(64);
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(writeFileAtomic(path, QByteArray(4096, 'x')));
        EXPECT_FALSE(writeForeignFileAtomic(path, QByteArray(4096, 'y')));
    }
    EXPECT_EQ(readFile(path), QByteArray("{\"old\": true}"));
    EXPECT_EQ(QDir(home.file("agent")).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.json"});
}
