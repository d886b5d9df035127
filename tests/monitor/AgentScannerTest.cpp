#include <gtest/gtest.h>

#include "FakeToolDir.h"
#include "monitor/AgentScanner.h"
#include "monitor/OrvikLiveQuotaProber.h"
#include "support/FakeClock.h"
#include "support/TempHome.h"

using namespace orvik;
using orvik::test::EnvGuard;
using orvik::test::FakeToolDir;

namespace {

QDateTime wholeSecondsNow() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC);
}

class ScannerSnapshot : public ::testing::Test {
protected:
    ScannerSnapshot() {
        qputenv("PATH", bin.path().toUtf8());
        for (const char* name : {"ORVIK_CLAUDE_PATH", "ORVIK_CODEX_PATH", "ORVIK_CAUT_PATH",
                                 "ORVIK_DISABLE_CLI_PROBES", "ORVIK_DISABLE_CAUT"}) {
            qunsetenv(name);
        }
        OrvikLiveQuotaProber::clearCache();
    }
    ~ScannerSnapshot() override { OrvikLiveQuotaProber::clearCache(); }

    QByteArray claudeLine(qint64 secondsAgo, qint64 input, qint64 output) const {
        const QByteArray stamp = clock.now().addSecs(-secondsAgo).toString(Qt::ISODate).toUtf8();
        return R"({"type":"assistant","timestamp":")" + stamp +
               R"(","message":{"model":"claude-sonnet-4","usage":{"input_tokens":)" +
               QByteArray::number(input) + R"(,"output_tokens":)" + QByteArray::number(output) + "}}}\n";
    }

    EnvGuard env{{"PATH", "ORVIK_CLAUDE_PATH", "ORVIK_CODEX_PATH", "ORVIK_CAUT_PATH",
                  "ORVIK_DISABLE_CLI_PROBES", "ORVIK_DISABLE_CAUT"}};
    test::TempHome home;
    test::FakeClock clock{wholeSecondsNow()};
    FakeToolDir bin;
};

}  // namespace

TEST_F(ScannerSnapshot, NoAgentsButTheQuotaMapIsStillAsked) {
    bin.tool("caut", "echo run >> \"$0.calls\"\n");
    const UsageSnapshot snap = AgentScanner::snapshot();
    EXPECT_EQ(snap, UsageSnapshot{});
    EXPECT_EQ(bin.calls("caut"), 1);
}

TEST_F(ScannerSnapshot, JoinsWindowAndWeekUsageAccountsAndLiveQuota) {
    home.write(".claude/projects/p/s.jsonl", claudeLine(3600, 100, 50) + claudeLine(18000, 600, 400) +
                                                 claudeLine(18001, 6000, 4000) +
                                                 claudeLine(3 * 86400, 60000, 40000));
    home.write(
        ".codex/sessions/2026/01/05/c.jsonl",
        R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":)"
        R"({"total_tokens":7000,"cached_input_tokens":0}},"rate_limits":{"primary":{"used_percent":40},)"
        R"("secondary":{"used_percent":3},"plan_type":"plus"}}})"
        "\n");
    home.write(".claude.json",
               R"({"oauthAccount":{"displayName":"Ada","organizationRateLimitTier":"x_pro"}})");
    home.write(".codex/auth.json", R"({"email":"ada@example.com","tokens":{"access_token":"secret"}})");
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
    EXPECT_DOUBLE_EQ(claude.cost, snap.events[0].cost + snap.events[1].cost);
    EXPECT_GT(claude.cost, 0);
    EXPECT_EQ(claude.account, (AgentAccount{"Ada", "Pro"}));
    ASSERT_TRUE(claude.liveLimit);
    EXPECT_EQ(claude.liveLimit->primaryPct, 30);
    EXPECT_EQ(claude.liveLimit->plan, "caut");

    EXPECT_EQ(codex.id, "codex");
    EXPECT_EQ(codex.windowTokens, 7000);
    EXPECT_EQ(codex.weekTokens, 7000);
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
    QDir().mkpath(home.file(".codex/sessions"));
    const UsageSnapshot snap = AgentScanner::snapshot();
    ASSERT_EQ(snap.agents.size(), 1);
    EXPECT_EQ(snap.agents[0], (DetectedAgent{"codex", "Codex", home.file(".codex/sessions"), 0, 0, 0.0,
                                             std::nullopt, std::nullopt}));
    EXPECT_TRUE(snap.events.isEmpty());
}
