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
    watch.restart();
    watch.addFolder(QFile::encodeName(home.file("logs")));
    watch.addFolder(QFile::encodeName(home.file("logs/deep")));
}

}  // namespace

#ifdef __linux__
TEST(TreeChangeWatch, EveryKindOfChangeCountsAndReadingDoesNot) {
    test::TempHome home;
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"append",
         [&] {
             QFile f(home.file("logs/a.jsonl"));
             f.open(QIODevice::Append) && f.write("x\n");
         }},
        {"truncate", [&] { QFile::resize(home.file("logs/deep/b.jsonl"), 1); }},
        {"new times", [&] { test::TempHome::touch(home.file("logs/a.jsonl"), 3600); }},
        {"new file deep down", [&] { home.write("logs/deep/c.jsonl", "{}\n"); }},
        {"rename", [&] { QFile::rename(home.file("logs/deep/b.jsonl"), home.file("logs/deep/b2.jsonl")); }},
        {"delete", [&] { QFile::remove(home.file("logs/a.jsonl")); }},
        {"new folder", [&] { QDir().mkpath(home.file("logs/deep/er")); }},
        {"folder removed", [&] { QDir(home.file("logs/deep")).removeRecursively(); }},
    };
    TreeChangeWatch watch;
    for (const auto& c : cases) {
        home.write("logs/a.jsonl", "{\"a\":1}\n");
        home.write("logs/deep/b.jsonl", "{\"b\":2}\n");
        arm(watch, home);
        EXPECT_FALSE(watch.changed()) << c.name;
        EXPECT_EQ(readFile(home.file("logs/deep/b.jsonl")), QByteArray("{\"b\":2}\n"));
        EXPECT_FALSE(watch.changed()) << c.name << ": after a read";
        c.change();
        EXPECT_TRUE(watch.changed()) << c.name;
        EXPECT_TRUE(watch.changed()) << c.name << ": asked again";
    }
}
#endif

TEST(TreeChangeWatch, NotArmedOrAFolderThatCannotBeWatchedCountsAsChanged) {
    test::TempHome home;
    TreeChangeWatch watch;
    EXPECT_TRUE(watch.changed());  // never armed: nothing is known
    home.write("logs/deep/b.jsonl", "{}\n");
    watch.restart();
    watch.addFolder(QFile::encodeName(home.file("logs")));
    watch.addFolder(QFile::encodeName(home.file("missing")));
    EXPECT_TRUE(watch.changed());
}
