#include <gtest/gtest.h>

#include <QDir>

#include "platform/Files.h"
#include "support/FileSizeLimit.h"
#include "support/TempHome.h"

using namespace orvik;

// A write that the file system cuts short (here: a file size limit, as with a full disk) must fail and leave
// the old file whole, never commit a truncated file.
TEST(FilesAtomicWrite, AShortWriteFailsAndKeepsTheOldFile) {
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
