#include <gtest/gtest.h>

#include <sys/resource.h>
#include <QDir>
#include <csignal>

#include "platform/Files.h"
#include "support/TempHome.h"

using namespace orvik;

// A write that the file system cuts short (here: a file size limit, as with a full disk) must fail and leave
// the old file whole, never commit a truncated file.
TEST(FilesAtomicWrite, AShortWriteFailsAndKeepsTheOldFile) {
    test::TempHome home;
    const QString path = home.write("agent/settings.json", "{\"old\": true}");

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ours = writeFileAtomic(path, QByteArray(4096, 'x'));
    const bool foreign = writeForeignFileAtomic(path, QByteArray(4096, 'y'));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ours);
    EXPECT_FALSE(foreign);
    EXPECT_EQ(readFile(path), QByteArray("{\"old\": true}"));
    EXPECT_EQ(QDir(home.file("agent")).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.json"});
}
