/*
 * Exercises environment reads, path and file checks, JSON reads, the home folder, timers and an
 * in-memory secret store through their public calls. The tests share no fixture: those that touch
 * files make a TempHome of their own, and the timer test drives Clock::shared() by hand through a
 * FakeClock. Many expectations rest on one distinction: std::nullopt means there is no answer,
 * while an empty string or byte array is an answer.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QFile>
#include <QFileInfo>

#include "platform/Env.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/OrvikHome.h"
#include "platform/SecretBackend.h"
#include "support/FakeClock.h"
#include "support/TempHome.h"

using namespace orvik;
using namespace std::chrono_literals;

TEST(Env, SetButEmptyIsNotUnset) {
    qputenv("ORVIK_TEST_EMPTY", "");
    qunsetenv("ORVIK_TEST_UNSET");
    EXPECT_TRUE(Env::isSet("ORVIK_TEST_EMPTY"));
    // QString() equals any empty string, so what this line settles is that the optional holds a
    // value at all.
    EXPECT_EQ(Env::value("ORVIK_TEST_EMPTY"), QString());
    EXPECT_EQ(Env::nonEmpty("ORVIK_TEST_EMPTY"), std::nullopt);
    EXPECT_FALSE(Env::isSet("ORVIK_TEST_UNSET"));
    EXPECT_EQ(Env::value("ORVIK_TEST_UNSET"), std::nullopt);
}

TEST(Files, SafePathComponent) {
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "/etc"}) {
        EXPECT_FALSE(isSafePathComponent(QString::fromUtf8(bad))) << bad;
    }
    // The zero character has to be added as a QChar, because a C string would end at it and leave
    // just "a".
    EXPECT_FALSE(isSafePathComponent(QString("a") + QChar(0) + "b"));
    // "..." passes since it is an ordinary file name; the dot names refused above are "." and
    // "..".
    for (const char* good : {"orvik", "custom-1a2b", "...", "idle_1", "名字"}) {
        EXPECT_TRUE(isSafePathComponent(QString::fromUtf8(good))) << good;
    }
}

TEST(Files, ReadRegularFileRefusesPipesFoldersAndOversizedFiles) {
    test::TempHome home;
    const QString small = home.write("key.env", "A=1\n");
    // The file is exactly 4 bytes long, so the limit is inclusive: 4 reads it, 3 gives none rather
    // than the first 3 bytes.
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
    // A link is judged by what it leads to, so a link to a regular file is read like the file.
    ASSERT_TRUE(QFile::link(small, link));
    EXPECT_EQ(readRegularFile(link, 4), "A=1\n");
}

TEST(Files, ForeignWriteKeepsModeAndFollowsLink) {
    test::TempHome home;
    const QString target = home.write("agent/settings.json", "{}");
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    const QString link = home.file("link.json");
    ASSERT_TRUE(QFile::link(target, link));

    // The write goes through the link. Replacing the link itself would leave the old "{}" in the
    // target and turn link.json into a regular file.
    ASSERT_TRUE(writeForeignFileAtomic(link, "{\"a\":1}"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(*readFile(target), "{\"a\":1}");
    // Qt also reports what the current user may do, in the bits 0x0700. The mask drops them, so
    // the expected value is 0x4000 + 0x2000 + 0x0040 = 0x6040.
    constexpr int kModeBits = 0x7077;  // owner, group, other
    EXPECT_EQ(int(QFileInfo(target).permissions()) & kModeBits,
              int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
}

TEST(Json, LenientAndOptionalReads) {
    const auto o = *json::parseObject(R"({"s":"x","n":3,"f":1.5,"b":true,"t":"3","a":[1,"y"],"o":{}})");
    EXPECT_EQ(json::str(o, "s"), "x");
    // A value of the wrong type counts as absent, so the fallback is returned instead of the text
    // "3".
    EXPECT_EQ(json::str(o, "n", "fb"), "fb");
    EXPECT_EQ(json::int64(o, "n"), 3);
    // 1.5 is a number but not a whole one; it gives none instead of being cut to 1.
    EXPECT_EQ(json::optInt64(o, "f"), std::nullopt);
    EXPECT_EQ(json::optNum(o, "t"), std::nullopt);  // a number written as text is not a number
    EXPECT_TRUE(json::boolean(o, "b"));
    // The number 1 in the array is skipped and does not spoil the rest of the list.
    EXPECT_EQ(json::strings(o, "a"), QStringList{"y"});
    EXPECT_TRUE(json::optObj(o, "o").has_value());
    EXPECT_FALSE(json::parseObject("[1]").has_value());
    EXPECT_FALSE(json::parseObject("{").has_value());
    // QJsonObject keeps its keys sorted, which is why "a" is printed before "b". The text ends
    // with a line break.
    EXPECT_EQ(json::pretty(QJsonObject{{"b", 1}, {"a", QJsonObject{{"c", true}}}}),
              "{\n  \"a\": {\n    \"c\": true\n  },\n  \"b\": 1\n}\n");
}

TEST(OrvikHome, EnsureMakesPrivateFolderAndInbox) {
    test::TempHome home;
    ASSERT_TRUE(OrvikHome::ensure());
    EXPECT_EQ(OrvikHome::dir(), home.file(".orvik"));
    // In QFile's permission flags, 0x0077 covers the group and other bits.
    EXPECT_EQ(QFileInfo(OrvikHome::dir()).permissions() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(OrvikHome::decisionsDir()).permissions() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(OrvikHome::inboxPath()).permissions() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(OrvikHome::inboxPath()).size(), 0);
    EXPECT_EQ(OrvikHome::petDir(".."), std::nullopt);
    EXPECT_EQ(OrvikHome::petDir("orvik"), home.file(".orvik/pets/orvik"));
    EXPECT_EQ(OrvikHome::petFile("orvik", "voice.json"), home.file(".orvik/pets/orvik/voice.json"));
    // Both the pet's name and the file name are checked, so neither can lead out of the pets
    // folder.
    EXPECT_EQ(OrvikHome::petFile("orvik", "../x"), std::nullopt);
    EXPECT_EQ(OrvikHome::petFile("..", "voice.json"), std::nullopt);
}

TEST(FakeClock, TimersFireInOrderAndStopWithHandleOrContext) {
    test::FakeClock clock;
    QStringList fired;
    // The returned handle keeps the repeating timer going; letting go of it below stops the timer.
    auto repeat = Clock::shared().start(10s, true, nullptr,
                                        [&] { fired << "r" + QString::number(clock.nowMs() / 1000 % 100); });
    auto context = std::make_unique<QObject>();
    Clock::shared().singleShot(15s, context.get(), [&] { fired << "once"; });
    Clock::shared().singleShot(25s, context.get(), [&] { fired << "never"; });
    // Fires at 10 s (repeat), 15 s (once) and 20 s (repeat), which puts "once" at index 1.
    clock.advance(20s);
    // The context goes at 20 s, before the 25 s shot is due, so that shot is dropped. The next
    // step adds the repeat at 30 s, the fourth and last entry.
    context.reset();
    clock.advance(10s);
    repeat.reset();
    clock.advance(30s);
    EXPECT_EQ(fired.size(), 4);
    EXPECT_EQ(fired.at(1), "once");
    EXPECT_FALSE(fired.contains("never"));
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST(SecretBackend, MemoryBackendRoundTripAndUnavailable) {
    MemorySecretBackend b;
    EXPECT_TRUE(b.save("svc", "acct", "v"));
    EXPECT_EQ(b.read("svc", "acct"), "v");
    EXPECT_EQ(b.read("svc", "other"), std::nullopt);
    b.setUnavailable(true);
    // An unavailable backend reads the same as a missing item: both give none.
    EXPECT_EQ(b.read("svc", "acct"), std::nullopt);
    EXPECT_FALSE(b.save("svc", "acct", "w"));
    b.setUnavailable(false);
    EXPECT_TRUE(b.remove("svc", "acct"));
    EXPECT_EQ(b.read("svc", "acct"), std::nullopt);
}
