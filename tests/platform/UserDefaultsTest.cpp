#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>
#include <QSignalSpy>

#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "support/Await.h"
#include "support/FakeClock.h"
#include "support/StderrCapture.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

QJsonObject fileObject(const QString& path) {
    return QJsonDocument::fromJson(readFile(path).value_or(QByteArray())).object();
}

QSet<QString> keysOf(const QSignalSpy& spy) {
    QSet<QString> keys;
    for (const auto& args : spy) {
        keys << args.at(0).toString();
    }
    return keys;
}

// The name an unreadable file is kept under when it is moved aside at `clock`'s now.
QString asideName(const QString& path, const test::FakeClock& clock) {
    return path + ".unreadable-" + clock.now().toLocalTime().toString("yyyyMMdd-HHmmss");
}

// The file's inode: every save replaces the file, so a new number means it was written.
ino_t inodeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

}  // namespace

TEST(UserDefaults, TypedValuesSurviveReload) {
    test::TempHome home;
    const QString path = home.file("defaults.json");
    {
        UserDefaults d(path);
        QSignalSpy spy(&d, &UserDefaults::changed);
        EXPECT_TRUE(d.set("k.n", 2.5));
        EXPECT_TRUE(d.set("k.t", "3"));
        EXPECT_TRUE(d.set("k.b", true));
        EXPECT_TRUE(d.setData("k.d", QByteArray("\x00\x01", 2)));
        ASSERT_EQ(spy.count(), 4);
        EXPECT_EQ(spy.at(0).at(0).toString(), "k.n");
    }
    UserDefaults d(path);
    EXPECT_EQ(d.number("k.n"), 2.5);
    EXPECT_EQ(d.number("k.t"), std::nullopt);
    EXPECT_EQ(d.string("k.t"), "3");
    EXPECT_EQ(d.boolean("k.b"), true);
    EXPECT_EQ(d.number("k.b"), std::nullopt);
    EXPECT_EQ(d.data("k.d"), QByteArray("\x00\x01", 2));
    EXPECT_EQ(d.string("k.d"), std::nullopt);
    EXPECT_EQ(d.object("k.d"), std::nullopt);
    EXPECT_TRUE(d.remove("k.n"));
    EXPECT_FALSE(UserDefaults(path).contains("k.n"));
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0);
}

// A hand edit with a trailing comma must not cost every setting: the file is kept beside, under a
// time-stamped name, and never overwritten; the program starts with the defaults and says so once.
TEST(UserDefaults, UnreadableFileIsKeptAsideAndStartsEmpty) {
    for (const QByteArray& bad :
         {QByteArray(R"({"k.voice": false,})"), QByteArray("not json"), QByteArray("[1]")}) {
        test::TempHome home;
        test::FakeClock clock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
        const QString path = home.write("cfg/defaults.json", bad);
        const QString aside = asideName(path, clock);

        test::StderrCapture err;
        UserDefaults d(path);
        EXPECT_FALSE(d.contains("k.voice")) << bad.constData();
        EXPECT_EQ(readFile(aside), bad);
        const QByteArray said = err.text();
        EXPECT_EQ(said.count('\n'), 1) << said.constData();
        EXPECT_TRUE(said.startsWith("[DEFAULTS] ")) << said.constData();
        EXPECT_TRUE(said.contains(aside.toUtf8())) << said.constData();

        EXPECT_TRUE(d.set("x", 1));
        EXPECT_EQ(UserDefaults(path).number("x"), 1);
        EXPECT_EQ(readFile(aside), bad) << "the kept file is never overwritten";

        // Another broken start within the same second keeps both files.
        ASSERT_TRUE(writeFileAtomic(path, "{"));
        UserDefaults again(path);
        EXPECT_EQ(readFile(aside + "-2"), "{");
        EXPECT_EQ(readFile(aside), bad);
    }
}

// Someone edits the file while we run and before the watcher has told us: our next write keeps their keys
// (changed, added and removed) and only sets its own.
TEST(UserDefaults, OutsideEditsSurviveTheNextWriteKeyByKey) {
    test::TempHome home;
    const QString path = home.file("cfg/defaults.json");
    UserDefaults d(path);
    for (const char* key : {"mine", "theirs", "gone", "kept"}) {
        ASSERT_TRUE(d.set(key, 1));
    }
    QSignalSpy spy(&d, &UserDefaults::changed);

    ASSERT_TRUE(writeFileAtomic(path, R"({"mine": 9, "theirs": 2, "kept": 1, "new": "n"})"));
    EXPECT_TRUE(d.set("mine", 5));

    EXPECT_EQ(fileObject(path), (QJsonObject{{"mine", 5}, {"theirs", 2}, {"kept", 1}, {"new", "n"}}));
    EXPECT_EQ(d.number("theirs"), 2);
    EXPECT_EQ(d.string("new"), "n");
    EXPECT_FALSE(d.contains("gone"));
    EXPECT_EQ(d.number("mine"), 5) << "the later write wins a key both sides changed";
    EXPECT_EQ(keysOf(spy), (QSet<QString>{"mine", "theirs", "gone", "new"}));
}

// Several defaults are written again at every start: what the file holds already is not written again, while
// a real change, and any write after the file was deleted, still reaches the file.
TEST(UserDefaults, WritesThatChangeNothingLeaveTheFileAlone) {
    test::TempHome home;
    const QString path = home.file("defaults.json");
    UserDefaults d(path);
    ASSERT_TRUE(d.set("k", 1));
    const ino_t first = inodeOf(path);
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(d.set("k", 1));
    EXPECT_TRUE(d.remove("never.there"));
    EXPECT_TRUE(UserDefaults(path).set("k", 1)) << "a fresh start that reads the file";
    EXPECT_EQ(inodeOf(path), first);

    EXPECT_TRUE(d.set("k", 2));
    EXPECT_NE(inodeOf(path), first);
    ASSERT_TRUE(writeFileAtomic(path, R"({"k": 2, "theirs": 1})"));
    const ino_t edited = inodeOf(path);
    EXPECT_TRUE(d.set("k", 2));
    EXPECT_EQ(inodeOf(path), edited);
    EXPECT_EQ(d.number("theirs"), 1);

    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(d.set("k", 2));
    EXPECT_EQ(fileObject(path), (QJsonObject{{"k", 2}, {"theirs", 1}}));
}

// The watcher takes an outside edit in while the event loop runs, whether the editor replaces the file or
// rewrites it in place, and again after a replace (which ends the watch on the old file).
TEST(UserDefaults, LiveEditsAreTakenInWhileRunning) {
    test::TempHome home;
    const QString path = home.file("cfg/defaults.json");
    UserDefaults d(path);
    ASSERT_TRUE(d.set("a", 1));
    test::settle();
    QSignalSpy spy(&d, &UserDefaults::changed);

    ASSERT_TRUE(writeFileAtomic(path, R"({"a": 2})"));
    EXPECT_TRUE(test::spinUntil([&] { return d.number("a") == 2; }));
    ASSERT_TRUE(writeFileAtomic(path, R"({"a": 3})"));
    EXPECT_TRUE(test::spinUntil([&] { return d.number("a") == 3; }));
    {
        QFile inPlace(path);
        ASSERT_TRUE(inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate));
        inPlace.write(R"({"a": 4, "b": true})");
    }
    EXPECT_TRUE(test::spinUntil([&] { return d.number("a") == 4 && d.boolean("b") == true; }));
    EXPECT_TRUE(keysOf(spy).contains("b"));
}

// A broken edit seen while running may be half way through: it is left alone until our next write, which
// keeps it aside instead of overwriting it and writes the settings in use.
TEST(UserDefaults, BrokenEditWhileRunningIsKeptAsideAtTheNextWrite) {
    test::TempHome home;
    test::FakeClock clock;
    const QString path = home.file("cfg/defaults.json");
    UserDefaults d(path);
    ASSERT_TRUE(d.set("a", 1));

    const QByteArray broken = R"({"a": 2,})";
    ASSERT_TRUE(writeFileAtomic(path, broken));
    d.reload();
    EXPECT_EQ(d.number("a"), 1);
    EXPECT_EQ(readFile(path), broken);

    test::StderrCapture err;
    EXPECT_TRUE(d.set("b", 2));
    EXPECT_EQ(readFile(asideName(path, clock)), broken);
    EXPECT_EQ(fileObject(path), (QJsonObject{{"a", 1}, {"b", 2}}));
    EXPECT_EQ(err.text().count('\n'), 1) << err.text().constData();
}
