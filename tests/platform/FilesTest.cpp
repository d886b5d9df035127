#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/Files.h"
#include "support/FileSizeLimit.h"
#include "support/HostileFile.h"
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

TEST(Files, ReadRegularFileRefusesPipesFoldersAndOversizedFiles) {
    test::TempHome home;
    const QString small = home.write("key.env", "A=1\n");
    EXPECT_EQ(readRegularFile(small, 4), "A=1\n");
    EXPECT_EQ(readRegularFile(small, 3), std::nullopt);
    const QString empty = home.write("empty", "");
    EXPECT_EQ(readRegularFile(empty, 4), QByteArray());
    EXPECT_EQ(readRegularFile(home.file("missing"), 4), std::nullopt);
    EXPECT_EQ(readRegularFile(home.path(), 4), std::nullopt);
    // Opening a pipe with no writer would block for good.
    const QString fifo = home.file("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(readRegularFile(fifo, 4), std::nullopt);
    const QString link = home.file("link.env");
    ASSERT_TRUE(QFile::link(small, link));
    EXPECT_EQ(readRegularFile(link, 4), "A=1\n");
}

// Neither reader ever blocks on a pipe, reads an endless device or loads a file past its limit; readFile,
// for our own files, takes any regular file whole but nothing else.
TEST(Files, ReadersTakeOnlyRegularFilesAndNeverBlock) {
    constexpr qint64 kLimit = 1 << 20;
    for (const test::Hostile kind : test::kHostileKinds) {
        test::TempHome home;
        const QString path = home.file("in/file");
        ASSERT_TRUE(test::makeHostile(kind, path, kLimit, "head")) << test::hostileName(kind);
        const test::ChildRun bounded =
            test::runInChild([&] { return readRegularFile(path, kLimit) ? 1 : 0; });
        EXPECT_TRUE(bounded.finished) << test::hostileName(kind);
        EXPECT_EQ(bounded.value, 0) << test::hostileName(kind);
        EXPECT_LT(bounded.grownBytes, test::kRefusalGrowth) << test::hostileName(kind);
        if (kind != test::Hostile::oversized) {
            const test::ChildRun own = test::runInChild([&] { return readFile(path) ? 1 : 0; });
            EXPECT_TRUE(own.finished) << test::hostileName(kind);
            EXPECT_EQ(own.value, 0) << test::hostileName(kind);
        }
    }
    EXPECT_EQ(readFile(":/nothing-here"), std::nullopt);
}

// A folder of ours that is a link to someone's folder: making it private fails and leaves the target's
// permissions alone; removing it removes the link only. Links inside a removed tree go as links too.
TEST(Files, PrivateFoldersAndRemovalNeverGoThroughALink) {
    test::TempHome home;
    const QString theirs = home.write("shared/keep.txt", "precious");
    ASSERT_TRUE(QFile::setPermissions(
        home.file("shared"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                 QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    const QString link = home.file("mine");
    ASSERT_TRUE(QFile::link(home.file("shared"), link));
    EXPECT_FALSE(ensurePrivateDir(link));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(home.file("shared")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(ensurePrivateDir(home.file("real/deeper")));

    EXPECT_TRUE(removeTree(link));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(theirs));

    home.write("tree/a/file", "x");
    ASSERT_TRUE(QFile::link(home.file("shared"), home.file("tree/a/inner")));
    EXPECT_TRUE(removeTree(home.file("tree")));
    EXPECT_FALSE(QFileInfo::exists(home.file("tree")));
    EXPECT_TRUE(QFile::exists(theirs));
    EXPECT_TRUE(removeTree(home.file("tree"))) << "nothing there is nothing left";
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
        const Result<void> cut = writeFileAtomic(path, QByteArray(4096, 'x'));
        ASSERT_FALSE(cut);
        EXPECT_TRUE(cut.error().is(ErrorSource::file));
        EXPECT_TRUE(cut.error().message.contains(path)) << cut.error().message.toStdString();
        EXPECT_FALSE(writeForeignFileAtomic(path, QByteArray(4096, 'y')));
    }
    EXPECT_EQ(readFile(path), QByteArray("{\"old\": true}"));
    EXPECT_EQ(QDir(home.file("agent")).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.json"});
}
