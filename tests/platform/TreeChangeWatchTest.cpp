/*
 * Makes one change at a time in a small folder tree and checks how TreeChangeWatch tells of it: as
 * a list of files, or as "everything" when a list would not do. A watch is armed with restart()
 * and one addFolder() per folder, and changes() is then asked before and after the change. The
 * table of cases runs on Linux; the last test covers watches that were not fully armed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "platform/Files.h"
#include "platform/TreeChangeWatch.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

// A watch over home/logs and home/logs/deep, armed as a walk arms it.
void arm(TreeChangeWatch& watch, const test::TempHome& home) {
    // restart() comes first because it clears what the watch knew, including an "everything" left
    // by the previous case.
    watch.restart();
    watch.addFolder(QFile::encodeName(home.file("logs")));
    watch.addFolder(QFile::encodeName(home.file("logs/deep")));
}

}  // namespace

#ifdef __linux__
TEST(TreeChangeWatch, WritesAreToldByNameEverythingElseAsEverything) {
    test::TempHome home;
    const QByteArray a = QFile::encodeName(home.file("logs/a.jsonl"));
    const QByteArray b = QFile::encodeName(home.file("logs/deep/b.jsonl"));
    const struct {
        const char* name;
        std::function<void()> change;
        std::vector<QByteArray> files;  // empty: everything
    } cases[] = {
        {"append",
         [&] {
             QFile f(home.file("logs/a.jsonl"));
             // The file closes at the end of the lambda, which flushes the line to disk before
             // changes() is asked.
             f.open(QIODevice::Append) && f.write("x\n");
         },
         {a}},
        {"truncate", [&] { QFile::resize(home.file("logs/deep/b.jsonl"), 1); }, {b}},
        {"new times", [&] { test::TempHome::touch(home.file("logs/a.jsonl"), 3600); }, {a}},
        {"two files, one twice",
         [&] {
             // b is touched first and twice, yet the expected list is a, then b: each file appears
             // once, and not in the order of the events.
             test::TempHome::touch(home.file("logs/deep/b.jsonl"), 60);
             test::TempHome::touch(home.file("logs/a.jsonl"), 60);
             test::TempHome::touch(home.file("logs/deep/b.jsonl"), 70);
         },
         {a, b}},
        {"new file deep down", [&] { home.write("logs/deep/c.jsonl", "{}\n"); }, {}},
        {"rename",
         [&] { QFile::rename(home.file("logs/deep/b.jsonl"), home.file("logs/deep/b2.jsonl")); },
         {}},
        {"delete", [&] { QFile::remove(home.file("logs/a.jsonl")); }, {}},
        {"new folder", [&] { QDir().mkpath(home.file("logs/deep/er")); }, {}},
        {"folder removed", [&] { QDir(home.file("logs/deep")).removeRecursively(); }, {}},
    };
    TreeChangeWatch watch;
    // All cases share one watch and one home, so each round also shows that nothing is carried
    // over from the one before.
    for (const auto& c : cases) {
        // Puts back what the previous case renamed, deleted or cut. This happens before arming, so
        // these writes are not reported as changes.
        home.write("logs/a.jsonl", "{\"a\":1}\n");
        home.write("logs/deep/b.jsonl", "{\"b\":2}\n");
        arm(watch, home);
        TreeChangeWatch::Changes changes = watch.changes();
        EXPECT_FALSE(changes.everything) << c.name;
        EXPECT_TRUE(changes.files.empty()) << c.name;
        EXPECT_EQ(readFile(home.file("logs/deep/b.jsonl")), QByteArray("{\"b\":2}\n"));
        // Reading a file is not a change.
        EXPECT_TRUE(watch.changes().files.empty()) << c.name << ": after a read";

        c.change();
        changes = watch.changes();
        // An empty list in the table stands for "everything", so the flag and the list are both
        // checked from the same field.
        EXPECT_EQ(changes.everything, c.files.empty()) << c.name;
        EXPECT_EQ(changes.files, c.files) << c.name;
        // Each change is told once; "everything" stays until the next walk.
        changes = watch.changes();
        EXPECT_EQ(changes.everything, c.files.empty()) << c.name << ": asked again";
        EXPECT_TRUE(changes.files.empty()) << c.name << ": asked again";
    }
}
#endif

TEST(TreeChangeWatch, NotArmedOrAFolderThatCannotBeWatchedIsEverything) {
    test::TempHome home;
    TreeChangeWatch watch;
    EXPECT_TRUE(watch.changes().everything);  // never armed: nothing is known
    home.write("logs/deep/b.jsonl", "{}\n");
    watch.restart();
    watch.addFolder(QFile::encodeName(home.file("logs")));
    // One folder that cannot be watched is enough: changes in it would go unseen, so the whole
    // answer becomes "everything" although logs itself exists.
    watch.addFolder(QFile::encodeName(home.file("missing")));
    EXPECT_TRUE(watch.changes().everything);
}
