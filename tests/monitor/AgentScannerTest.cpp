/*
 * Takes usage snapshots of a temporary home filled with made-up agent logs, account files and a
 * fake quota tool, and checks how they are joined into one picture per agent. Logs give the
 * tokens, the window and week sums and the cost; account files give name and plan; the tool or
 * Codex's own log gives the live limit. The last test passes the snapshot on to the analytics and
 * makes sure that usage dated ahead of the clock affects neither the sums nor the stored peaks.
 * The fixture isolates environment, clock and quota cache, since these would otherwise leak in
 * from the machine or another test.
 */
#include <gtest/gtest.h>

#include "FakeToolDir.h"
#include "core/SettingKeys.h"
#include "monitor/AgentScanner.h"
#include "monitor/OrvikLiveQuotaProber.h"
#include "monitor/SourceRegistry.h"
#include "monitor/SourceUsageDispatch.h"
#include "monitor/UsageAnalytics.h"
#include "support/FakeClock.h"
#include "support/TempHome.h"

using namespace orvik;
using orvik::test::EnvGuard;
using orvik::test::FakeToolDir;

namespace {

// Log stamps are written without fractions of a second. With a clock at 12:00:00.7, an event meant
// to be exactly five hours old would be stamped 07:00:00 and fall 0.7 seconds outside the window.
QDateTime wholeSecondsNow() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC);
}

class ScannerSnapshot : public ::testing::Test {
protected:
    ScannerSnapshot() {
        // Only the fake tools can be found through the path now, so tools installed on the machine
        // do not affect the results.
        qputenv("PATH", bin.path().toUtf8());
        for (const char* name : {"ORVIK_CLAUDE_PATH", "ORVIK_CODEX_PATH", "ORVIK_CAUT_PATH",
                                 "ORVIK_DISABLE_CLI_PROBES", "ORVIK_DISABLE_CAUT"}) {
            qunsetenv(name);
        }
        // The cache is reached through the class, not an object, so an answer from one test could
        // serve the next. It is cleared on both sides.
        OrvikLiveQuotaProber::clearCache();
    }
    ~ScannerSnapshot() override { OrvikLiveQuotaProber::clearCache(); }

    // One finished log line, newline included, dated back from the fake clock. Calls can be joined
    // with + to make a whole log.
    QByteArray claudeLine(qint64 secondsAgo, qint64 input, qint64 output) const {
        const QByteArray stamp = clock.now().addSecs(-secondsAgo).toString(Qt::ISODate).toUtf8();
        return R"({"type":"assistant","timestamp":")" + stamp +
               R"(","message":{"model":"claude-sonnet-4","usage":{"input_tokens":)" +
               QByteArray::number(input) + R"(,"output_tokens":)" + QByteArray::number(output) + "}}}\n";
    }

    // Declared first, so it is built before the constructor body changes these variables and
    // destroyed after the other members.
    EnvGuard env{{"PATH", "ORVIK_CLAUDE_PATH", "ORVIK_CODEX_PATH", "ORVIK_CAUT_PATH",
                  "ORVIK_DISABLE_CLI_PROBES", "ORVIK_DISABLE_CAUT"}};
    test::TempHome home;
    test::FakeClock clock{wholeSecondsNow()};
    FakeToolDir bin;
};

}  // namespace

TEST_F(ScannerSnapshot, NoAgentsButTheQuotaMapIsStillAsked) {
    // The tool answers nothing and only adds a line to its call file, which is how the test counts
    // its runs.
    bin.tool("caut", "echo run >> \"$0.calls\"\n");
    const UsageSnapshot snap = AgentScanner::snapshot();
    EXPECT_EQ(snap, UsageSnapshot{});
    EXPECT_EQ(bin.calls("caut"), 1);
}

TEST_F(ScannerSnapshot, JoinsWindowAndWeekUsageAccountsAndLiveQuota) {
    // Four events of 150, 1000, 10000 and 100000 tokens. Each sum shows by its digits which events
    // went in: 1150 for the window, 111150 for the week. The third is one second too old for the
    // window.
    home.write(".claude/projects/p/s.jsonl", claudeLine(3600, 100, 50) + claudeLine(18000, 600, 400) +
                                                 claudeLine(18001, 6000, 4000) +
                                                 claudeLine(3 * 86400, 60000, 40000));
    // The date in this path is fixed while the clock follows the real day; the usage counts as
    // current because Codex logs are dated by modification time.
    home.write(
        ".codex/sessions/2026/01/05/c.jsonl",
        R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":)"
        R"({"total_tokens":7000,"cached_input_tokens":0}},"rate_limits":{"primary":{"used_percent":40},)"
        R"("secondary":{"used_percent":3},"plan_type":"plus"}}})"
        "\n");
    home.write(".claude.json",
               R"({"oauthAccount":{"displayName":"Ada","organizationRateLimitTier":"x_pro"}})");
    home.write(".codex/auth.json", R"({"email":"ada@example.com","tokens":{"access_token":"secret"}})");
    // Gemini has a quota here but no logs in this home, so it must not appear as a third agent.
    bin.tool("caut", R"(echo '{"data":[{"provider":"claude","usage":{"usedPercent":30}},)"
                     R"({"provider":"gemini","usage":{"usedPercent":99}}]}')"
                     "\n");

    const UsageSnapshot snap = AgentScanner::snapshot();
    ASSERT_EQ(snap.agents.size(), 2);
    const DetectedAgent& claude = snap.agents[0];
    const DetectedAgent& codex = snap.agents[1];

    EXPECT_EQ(claude.id, "claude");
    EXPECT_EQ(claude.name, "Claude Code");
    EXPECT_EQ(claude.detectedPath, home.file(".claude/projects"));
    EXPECT_EQ(claude.windowTokens, 150 + 1000);  // the event exactly 5 hours old still counts
    EXPECT_EQ(claude.weekTokens, 150 + 1000 + 10000 + 100000);
    ASSERT_EQ(snap.events.size(), 5);
    // Cost covers the window only: the first two events are the Claude ones inside it, and the two
    // older ones add nothing.
    EXPECT_DOUBLE_EQ(claude.cost, snap.events[0].cost + snap.events[1].cost);
    EXPECT_GT(claude.cost, 0);
    EXPECT_EQ(claude.account, (AgentAccount{"Ada", "Pro"}));
    ASSERT_TRUE(claude.liveLimit);
    EXPECT_EQ(claude.liveLimit->primaryPct, 30);
    EXPECT_EQ(claude.liveLimit->plan, "caut");

    EXPECT_EQ(codex.id, "codex");
    EXPECT_EQ(codex.windowTokens, 7000);
    EXPECT_EQ(codex.weekTokens, 7000);
    // The plan stays empty although the log names one; it is not carried over from the rate limits
    // into the account.
    EXPECT_EQ(codex.account, (AgentAccount{"ada@example.com", ""}));
    ASSERT_TRUE(codex.liveLimit);
    EXPECT_EQ(codex.liveLimit->primaryPct, 40);

    EXPECT_EQ(snap.weekTokens, claude.weekTokens + codex.weekTokens);

    // Without the outside tool the map holds only Codex, and Claude gets no live limit.
    qputenv("ORVIK_DISABLE_CAUT", "1");
    const UsageSnapshot again = AgentScanner::snapshot();
    EXPECT_FALSE(again.agents[0].liveLimit);
    EXPECT_TRUE(again.agents[1].liveLimit);
}

TEST_F(ScannerSnapshot, InstalledAgentWithoutLogsIsListedWithZeros) {
    // The empty folder is enough for the agent to count as installed.
    QDir().mkpath(home.file(".codex/sessions"));
    const UsageSnapshot snap = AgentScanner::snapshot();
    ASSERT_EQ(snap.agents.size(), 1);
    EXPECT_EQ(snap.agents[0], (DetectedAgent{"codex", "Codex", home.file(".codex/sessions"), 0, 0, 0.0,
                                             std::nullopt, std::nullopt}));
    EXPECT_TRUE(snap.events.isEmpty());
}

// Logs dated ahead of this machine's clock (a virtual machine or a restored backup whose clock ran ahead): a
// few seconds' or minutes' difference still counts as now; anything later is no current usage of any agent,
// and never becomes the calibration's peak.
TEST_F(ScannerSnapshot, UsageDatedAheadOfTheClockIsNotCurrent) {
    constexpr qint64 kYear = 365 * 86400;
    const struct {
        const char* name;
        // Zero marks the last row, which uses a fixed stamp instead of an offset from the clock.
        qint64 aheadSeconds;
        bool counts;
    } rows[] = {
        {"a minute ahead", 60, true},
        {"four minutes ahead", 240, true},
        {"ten minutes ahead", 600, false},
        {"two hours ahead", 7200, false},
        {"three years ahead", 3 * kYear, false},
        {"9999-12-31", 0, false},
    };
    // Far larger than the other amounts, so one wrongly counted event would show at once in a sum
    // or a peak.
    constexpr qint64 kAhead = 900'000'000;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Peaks are stored between computations. Without this the 900007150 of a row that counts
        // would still stand in the rows expecting 150.
        for (const QString& key : {SettingKeys::usageBlockPeak.name, SettingKeys::usageWeekPeak.name}) {
            home.defaults().remove(key);
        }
        const bool farFuture = row.aheadSeconds == 0;
        const QByteArray stamp = farFuture
                                     ? QByteArray("9999-12-31T23:59:59Z")
                                     : clock.now().addSecs(row.aheadSeconds).toString(Qt::ISODate).toUtf8();
        home.write(".claude/projects/p/s.jsonl",
                   claudeLine(60, 100, 50) + R"({"type":"assistant","timestamp":")" + stamp +
                       R"(","message":{"model":"claude-sonnet-4","usage":{"input_tokens":)" +
                       QByteArray::number(kAhead) + "}}}\n");
        // Codex and the other agents date their usage by the log's modification time.
        const qint64 fileAhead = farFuture ? 80 * kYear : row.aheadSeconds;
        // The helper takes an age in seconds, so the minus sign puts the modification time into
        // the future.
        test::TempHome::touch(home.write(".codex/sessions/c.jsonl",
                                         R"({"payload":{"type":"token_count","info":{"total_token_usage":)"
                                         R"({"total_tokens":7000,"cached_input_tokens":0}}}})"
                                         "\n"),
                              -fileAhead);
        test::TempHome::touch(
            home.write(".gemini/tmp/chat.jsonl", R"({"usage":{"input_tokens":3000,"output_tokens":2000}})"
                                                 "\n"),
            -fileAhead);

        const UsageSnapshot snap = AgentScanner::snapshot();
        // Codex stays listed even when its only usage is left out; it then shows zero tokens.
        ASSERT_EQ(snap.agents.size(), 2);
        EXPECT_EQ(snap.agents[0].windowTokens, row.counts ? 150 + kAhead : 150);
        EXPECT_EQ(snap.agents[1].windowTokens, row.counts ? 7000 : 0);
        // All three amounts add up to 900007150; otherwise just the 150 tokens from a minute ago
        // remain.
        const qint64 all = row.counts ? 150 + kAhead + 7000 : 150;
        EXPECT_EQ(snap.weekTokens, all);

        const UsageStats stats = UsageAnalytics::compute(snap.events, snap.weekTokens, clock.now());
        EXPECT_EQ(stats.windowTokens, all);
        // Computing the statistics also stores the peaks, so a future event let through once would
        // distort later calibration.
        EXPECT_EQ(home.defaults().value(SettingKeys::usageBlockPeak.name).toDouble(), double(all));
        EXPECT_EQ(home.defaults().value(SettingKeys::usageWeekPeak.name).toDouble(), double(all));

        // The other agents' logs, however they reach the figures.
        const TokenEvents others =
            SourceUsageDispatch::events(*SourceRegistry::adapter("gemini"), home.path(), 168);
        // The event is returned in every row, even far in the future; leaving it out is up to the
        // computation below, which sees 3000 + 2000 tokens or none.
        ASSERT_EQ(others.size(), 1);
        EXPECT_EQ(UsageAnalytics::compute(others, 0, clock.now(), 1'000'000'000, 1).windowTokens,
                  row.counts ? 5000 : 0);
    }
}
