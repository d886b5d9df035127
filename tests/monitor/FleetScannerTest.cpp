/*
 * Checks which sessions FleetScanner::scan() lists, and with which project, status and age, from
 * Claude and Codex logs in a temporary home. The fixture writes each log and then dates it against
 * a fake clock that stands still between steps, so expected ages are exact seconds. Most tests
 * write logs, scan once and compare. The shared cache test instead changes one tree step by step
 * and holds each cached scan against a plain one, counting the logs read.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "monitor/FleetScanner.h"
#include "monitor/UsageCacheParts.h"
#include "support/FakeClock.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

class FleetFixture : public ::testing::Test {
protected:
    // A log below home whose modification time is `secondsAgo` before the fake clock's now.
    QString log(const QString& relative, const QByteArray& lines, qint64 secondsAgo) {
        const QString path = home.write(relative, lines);
        // The age is set after the write, because writing would move the modification time to the
        // real now.
        setAge(path, secondsAgo);
        return path;
    }
    void setAge(const QString& path, qint64 secondsAgo) {
        QFile f(path);
        // ReadWrite opens the file without truncating it. A failed ASSERT leaves only this helper,
        // so the calling test runs on with the failure recorded.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(clock.now().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    }
    // Without a stop reason the log holds no assistant record at all, which is the "silent" case
    // below.
    static QByteArray claude(const QByteArray& cwd, const QByteArray& stopReason = {}) {
        QByteArray lines = R"({"type":"user","cwd":")" + cwd + "\"}\n";
        if (!stopReason.isEmpty()) {
            lines += R"({"type":"assistant","message":{"stop_reason":")" + stopReason + "\"}}\n";
        }
        return lines;
    }
    // The meta record comes first and an event follows it, so the project has to be found above
    // the last line.
    static QByteArray codex(const QByteArray& cwd) {
        return R"({"type":"session_meta","payload":{"cwd":")" + cwd + "\"}}\n" + R"({"type":"event_msg"})" +
               "\n";
    }

    test::TempHome home;
    // Starts at the real time but moves only through advance(), so slow file writes do not change
    // an age.
    test::FakeClock clock{QDateTime::currentDateTimeUtc()};
};

}  // namespace

TEST_F(FleetFixture, ClaudeStatusFromAgeAndLastStopReason) {
    log(".claude/projects/a/fresh.jsonl", claude("/w/fresh", "tool_use"), 10);
    log(".claude/projects/a/done.jsonl", claude("/w/done", "end_turn"), 60);
    log(".claude/projects/b/busy.jsonl", claude("/w/busy", "tool_use"), 61);
    log(".claude/projects/b/silent.jsonl", claude("/w/silent"), 62);
    // Only the last assistant record counts, and the last cwd.
    log(".claude/projects/b/later.jsonl",
        claude("/w/old", "end_turn") + R"({"type":"assistant","message":"text"})" + "\n" +
            R"({"cwd":"/w/later/"})" + "\n" + R"({"cwd":7})" + "\nnot json\n",
        63);

    // At 10 s a log is running even though its last reply stopped for a tool. Past that, end_turn
    // gives done and anything else idle. In later.jsonl the second assistant record has a plain
    // text message, which cancels the earlier end_turn, and the cwd of 7 and the broken line leave
    // "/w/later/" in force.
    const QList<FleetSession> expected = {
        {"fresh.jsonl", "Claude", "fresh", FleetStatus::running, 10},
        {"done.jsonl", "Claude", "done", FleetStatus::done, 60},
        {"busy.jsonl", "Claude", "busy", FleetStatus::idle, 61},
        {"silent.jsonl", "Claude", "silent", FleetStatus::idle, 62},
        {"later.jsonl", "Claude", "later", FleetStatus::idle, 63},
    };
    EXPECT_EQ(FleetScanner::scan(), expected);
}

TEST_F(FleetFixture, CodexIsRunningOrIdleAndReadsItsMetaRecord) {
    log(".codex/sessions/2026/01/05/r.jsonl", codex("/w/run"), 29);
    log(".codex/sessions/2026/01/05/i.jsonl", codex("/w/idle"), 40);
    // In a long log the meta record lies outside the 64 KiB tail, so the project stays unknown.
    log(".codex/sessions/2026/01/05/long.jsonl",
        codex("/w/long") + QByteArray(70000, ' ') + "\n" + R"({"type":"event_msg"})" + "\n", 41);

    // The 70000 spaces exceed the 65536 bytes of the tail, so long.jsonl has no project and is
    // left out, although its age alone would list it.
    const QList<FleetSession> expected = {
        {"r.jsonl", "Codex", "run", FleetStatus::running, 29},
        {"i.jsonl", "Codex", "idle", FleetStatus::idle, 40},
    };
    EXPECT_EQ(FleetScanner::scan(), expected);
}

TEST_F(FleetFixture, OnlyRecentPlainVisibleLogsWithAProjectAreListed) {
    // The pair at 899 s and 901 s encloses the age limit. The other logs are 100 s old, so age
    // cannot be what excludes them.
    log(".claude/projects/p/in.jsonl", claude("/w/in"), 899);
    log(".claude/projects/p/out.jsonl", claude("/w/out"), 901);
    log(".claude/projects/p/root.jsonl", claude("/"), 100);
    log(".claude/projects/p/nocwd.jsonl",
        R"({"type":"user"})"
        "\n",
        100);
    log(".claude/projects/p/upper.JSONL", claude("/w/upper"), 100);
    log(".claude/projects/.hidden/h.jsonl", claude("/w/hidden"), 100);
    log(".claude/projects/p/.h.jsonl", claude("/w/hiddenfile"), 100);
    // The target is recent and names a project, so only the links keep it out: one to the file
    // itself, one to its folder.
    const QString target = log("elsewhere/linked.jsonl", claude("/w/linked"), 100);
    ASSERT_TRUE(QFile::link(target, home.file(".claude/projects/p/linked.jsonl")));
    ASSERT_TRUE(QFile::link(home.file("elsewhere"), home.file(".claude/projects/dirlink")));

    const auto sessions = FleetScanner::scan();
    // An ASSERT, since sessions[0] below must exist.
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].project, "in");
    EXPECT_EQ(sessions[0].ageSec, 899);
}

TEST_F(FleetFixture, AtMostEightyLogsPerAgent) {
    // All 100 logs share one age, so the test counts them and does not say which 80 stay. The
    // Codex log makes 81, which shows that the limit applies to each agent separately.
    for (int i = 0; i < 100; ++i) {
        log(QStringLiteral(".claude/projects/p/s%1.jsonl").arg(i), claude("/w/p" + QByteArray::number(i)),
            100);
    }
    log(".codex/sessions/c.jsonl", codex("/w/c"), 100);
    const auto sessions = FleetScanner::scan();
    EXPECT_EQ(sessions.size(), 81);
    EXPECT_EQ(sessions.count({"c.jsonl", "Codex", "c", FleetStatus::idle, 100}), 1);
}

TEST_F(FleetFixture, RunningFirstThenByAgeClaudeBeforeCodexOnTies) {
    log(".claude/projects/p/done40.jsonl", claude("/w/a", "end_turn"), 40);
    log(".codex/sessions/idle35.jsonl", codex("/w/b"), 35);
    log(".claude/projects/p/run20.jsonl", claude("/w/c"), 20);
    log(".codex/sessions/idle50.jsonl", codex("/w/d"), 50);
    log(".claude/projects/p/idle50.jsonl", claude("/w/e"), 50);

    QStringList order;
    for (const FleetSession& s : FleetScanner::scan()) {
        order << s.agent + "/" + s.id;
    }
    // Codex idle35 comes before Claude done40, so done has no precedence over idle and only age
    // counts after running. The Codex log of 50 s was written before the Claude one, so creation
    // order does not explain the tie.
    EXPECT_EQ(order, QStringList({"Claude/run20.jsonl", "Codex/idle35.jsonl", "Claude/done40.jsonl",
                                  "Claude/idle50.jsonl", "Codex/idle50.jsonl"}));
}

TEST_F(FleetFixture, MissingFoldersGiveNothing) {
    EXPECT_TRUE(FleetScanner::scan().isEmpty());
}

// Through the shared listing of the usage cache, a pass over an unchanged tree walks nothing and reads no
// log, yet a new log, a write and time passing show up as in a scan of its own, each changed log read once.
TEST_F(FleetFixture, SharedListingGivesWhatAWalkGives) {
    UsageCache cache;
    // Adds up both agents' counters, so a step need not say whose log it changed.
    const auto reads = [&cache] {
        return cache.parts().fleetClaude.reads() + cache.parts().fleetCodex.reads();
    };
    const QString busy = log(".claude/projects/a/busy.jsonl", claude("/w/busy"), 20);
    log(".codex/sessions/2026/01/05/c.jsonl", codex("/w/svc"), 40);
    EXPECT_EQ(FleetScanner::scan(&cache), FleetScanner::scan());
    EXPECT_EQ(reads(), 2);
    // The steps build on each other: each one changes the tree and the cache that the previous one
    // left.
    const struct {
        const char* name;
        std::function<void()> change;
        int logsRead;
    } steps[] = {
        {"nothing", [] {}, 0},
        {"time passes", [&] { clock.advance(std::chrono::seconds(20)); }, 0},
        {"a new log", [&] { log(".claude/projects/b/new.jsonl", claude("/w/new", "end_turn"), 5); }, 1},
        {"a touch", [&] { setAge(busy, 0); }, 1},
        {"a reply ends",
         [&] {
             QFile f(busy);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write(R"({"type":"assistant","message":{"stop_reason":"end_turn"}})"
                     "\n");
             // Closing flushes the buffered line, which sets a new modification time, so it must
             // come before setAge().
             f.close();
             setAge(busy, 45);
         },
         1},
    };
    for (const auto& step : steps) {
        step.change();
        // The counter only grows, so each step is judged by its difference.
        const int before = reads();
        EXPECT_EQ(FleetScanner::scan(&cache), FleetScanner::scan()) << step.name;
        EXPECT_EQ(reads() - before, step.logsRead) << step.name;
    }
    const QList<FleetSession> last = FleetScanner::scan(&cache);
    ASSERT_EQ(last.size(), 3);
    // The new log, 5 s old, is first and the Codex log, now 40 + 20 = 60 s old, is last. That
    // leaves busy.jsonl in the middle, done through its appended end_turn.
    EXPECT_EQ(last[1], (FleetSession{"busy.jsonl", "Claude", "busy", FleetStatus::done, 45}));
}

TEST(FleetStatusRaw, RoundTrips) {
    for (const FleetStatus s : {FleetStatus::running, FleetStatus::done, FleetStatus::idle}) {
        EXPECT_EQ(fleetStatusFromRaw(fleetStatusRaw(s)), s);
    }
    EXPECT_EQ(fleetStatusRaw(FleetStatus::done), "done");
    // Raw names are matched by case, and an unknown one gives nullopt instead of a default status.
    EXPECT_EQ(fleetStatusFromRaw("Running"), std::nullopt);
}
