/*
 * Runs OrvikLiveQuotaProber::liveMap against shell scripts that stand in for the command-line
 * tools, with a temporary home and a fake clock, to pin down which source wins for a provider and
 * how long a reading is reused. A test installs scripts or session files, asks for the map, then
 * compares percentages and run counts. The scripts leave a trace of each run in a file beside
 * themselves, which is how a cached answer is told from a fresh one. The prober's cache is static
 * and outlives a test, so the fixture clears it on both sides.
 */
#include <gtest/gtest.h>

#include "FakeToolDir.h"
#include "monitor/CodexCLIProbe.h"
#include "monitor/OrvikLiveQuotaProber.h"
#include "support/FakeClock.h"
#include "support/TempHome.h"

using namespace orvik;
using namespace std::chrono_literals;
using orvik::test::EnvGuard;
using orvik::test::FakeToolDir;

namespace {

// One line of a Codex session log. The weekly figure is fixed at 3 and the plan at "plus", so
// tests vary only the primary percentage. It ends in a newline; the fake codex tool trims that
// because its echo adds one.
QByteArray rateLimitLine(int usedPct) {
    return R"({"type":"event_msg","payload":{"type":"token_count","rate_limits":{"primary":{"used_percent":)" +
           QByteArray::number(usedPct) + R"(},"secondary":{"used_percent":3},"plan_type":"plus"}}})" + "\n";
}

// claudeScript(42) records the run, then prints "Current session 42% used" and "Current week 8%
// used".
QByteArray claudeScript(int sessionPct) {
    return "echo run >> \"$0.calls\"\necho 'Current session " + QByteArray::number(sessionPct) +
           "% used'\necho 'Current week 8% used'\n";
}

// The entries land inside a single-quoted shell string, so they must not contain a single quote
// themselves.
QByteArray cautScript(const QByteArray& entries) {
    return "echo run >> \"$0.calls\"\necho '{\"data\":[" + entries + "]}'\n";
}

class QuotaLiveMap : public ::testing::Test {
protected:
    // The body runs after the members are built, so bin already has its folder and env exists
    // before a variable is touched. PATH holds nothing but that folder, which is why a script
    // needing mkdir calls it by its full path.
    QuotaLiveMap() {
        qputenv("PATH", bin.path().toUtf8());
        // Values inherited from the developer's shell could name other tools or switch probes off,
        // so they are dropped first.
        for (const char* name : {"ORVIK_CLAUDE_PATH", "ORVIK_CODEX_PATH", "ORVIK_CAUT_PATH",
                                 "ORVIK_DISABLE_CLI_PROBES", "ORVIK_DISABLE_CAUT"}) {
            qunsetenv(name);
        }
        OrvikLiveQuotaProber::clearCache();
    }
    ~QuotaLiveMap() override { OrvikLiveQuotaProber::clearCache(); }

    void codexSessionFile(int usedPct) {
        home.write(".codex/sessions/2026/01/05/s.jsonl", rateLimitLine(usedPct));
    }

    // Lists the variables the constructor and the tests change. A test that sets another one
    // should add it here.
    EnvGuard env{{"PATH", "ORVIK_CLAUDE_PATH", "ORVIK_CODEX_PATH", "ORVIK_CAUT_PATH",
                  "ORVIK_DISABLE_CLI_PROBES", "ORVIK_DISABLE_CAUT"}};
    test::TempHome home;
    test::FakeClock clock;
    FakeToolDir bin;
};

}  // namespace

TEST_F(QuotaLiveMap, SessionFileBeatsProbeBeatsOutsideTool) {
    // Codex has a file (40) and an outside reading (81), Claude a probe (42) and an outside
    // reading (80), Gemini an outside reading alone. The differing numbers show which source was
    // used.
    codexSessionFile(40);
    bin.tool("claude", claudeScript(42));
    bin.tool("caut", cautScript(R"({"provider":"claude","usage":{"usedPercent":80}},)"
                                R"({"provider":"codex","usage":{"usedPercent":81}},)"
                                R"({"provider":"gemini","usage":{"usedPercent":12}})"));

    const auto map = OrvikLiveQuotaProber::liveMap(true);
    ASSERT_EQ(map.keys(), QStringList({"claude", "codex", "gemini"}));
    EXPECT_EQ(map["claude"].primaryPct, 42);
    EXPECT_EQ(map["claude"].plan, "claude-cli");
    EXPECT_EQ(map["codex"].primaryPct, 40);
    EXPECT_EQ(map["codex"].plan, "plus");
    EXPECT_EQ(map["gemini"].primaryPct, 12);

    // Without the outside tool only the first two sources speak, and it is not run.
    EXPECT_EQ(OrvikLiveQuotaProber::liveMap(false).keys(), QStringList({"claude", "codex"}));
    EXPECT_EQ(bin.calls("caut"), 1);
}

TEST_F(QuotaLiveMap, ToolReadingsAreCachedForLessThan150Seconds) {
    bin.tool("claude", claudeScript(42));
    EXPECT_EQ(OrvikLiveQuotaProber::liveMap(false)["claude"].primaryPct, 42);
    EXPECT_EQ(bin.calls("claude"), 1);

    // Installing the script again keeps the run count, so 55 can appear only together with a
    // second run. At 149 seconds the old 42 still holds; at exactly 150 it has expired.
    bin.tool("claude", claudeScript(55));
    clock.advance(149s);
    EXPECT_EQ(OrvikLiveQuotaProber::liveMap(false)["claude"].primaryPct, 42);
    EXPECT_EQ(bin.calls("claude"), 1);

    clock.advance(1s);
    EXPECT_EQ(OrvikLiveQuotaProber::liveMap(false)["claude"].primaryPct, 55);
    EXPECT_EQ(bin.calls("claude"), 2);
}

TEST_F(QuotaLiveMap, FailedProbesAreNotCachedAndAStaleEntryIsNotServed) {
    bin.tool("claude", claudeScript(42));
    EXPECT_TRUE(OrvikLiveQuotaProber::liveMap(false).contains("claude"));

    // This script runs but prints nothing that can be parsed. The count of 3 is one good run plus
    // one for each later call; a cached failure would have stopped at 2.
    bin.tool("claude", "echo run >> \"$0.calls\"\necho 'no figures'\n");
    clock.advance(150s);
    EXPECT_FALSE(OrvikLiveQuotaProber::liveMap(false).contains("claude"));
    EXPECT_FALSE(OrvikLiveQuotaProber::liveMap(false).contains("claude"));
    EXPECT_EQ(bin.calls("claude"), 3);
}

TEST_F(QuotaLiveMap, CachedCodexProbeNeverOverridesTheSessionFiles) {
    codexSessionFile(50);
    bin.tool("codex", "echo run >> \"$0.calls\"\n");
    EXPECT_EQ(OrvikLiveQuotaProber::liveMap(false)["codex"].primaryPct, 50);  // the probe caches 50
    // The clock has not moved, so the cached 50 is still fresh, and getting 40 shows that the
    // files are asked first.
    codexSessionFile(40);
    EXPECT_EQ(OrvikLiveQuotaProber::liveMap(false)["codex"].primaryPct, 40);
    EXPECT_EQ(bin.calls("codex"), 0);  // with a reading in the files the tool is never run
}

TEST_F(QuotaLiveMap, CodexToolRunsWithHelpWhenTheFilesHoldNoReading) {
    // The fake tool writes a session file as Codex would, then the files are read again.
    bin.tool("codex",
             "echo run >> \"$0.calls\"\nprintf '%s' \"$1\" > \"$0.args\"\n/bin/mkdir -p "
             "\"$HOME/.codex/sessions\"\n"
             "echo '" +
                 rateLimitLine(33).trimmed() + "' > \"$HOME/.codex/sessions/new.jsonl\"\n");
    // Called directly rather than through the map. It accounts for the first of the 3 runs counted
    // at the end, and its 33 is not served by the map once the file is gone.
    const auto limit = CodexCLIProbe().probe();
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->primaryPct, 33);
    // The script prints its first argument without a newline, so the comparison is exact.
    EXPECT_EQ(bin.read("codex.args"), "--help");

    // A tool that writes nothing leaves no reading, and each map call tries again.
    QFile::remove(home.file(".codex/sessions/new.jsonl"));
    bin.tool("codex", "echo run >> \"$0.calls\"\n");
    EXPECT_FALSE(OrvikLiveQuotaProber::liveMap(false).contains("codex"));
    EXPECT_FALSE(OrvikLiveQuotaProber::liveMap(false).contains("codex"));
    EXPECT_EQ(bin.calls("codex"), 3);
}

TEST_F(QuotaLiveMap, DisabledProbesRunNoToolButKeepFilesAndOutsideTool) {
    codexSessionFile(40);
    bin.tool("claude", claudeScript(42));
    bin.tool("codex", "echo run >> \"$0.calls\"\n");
    bin.tool("caut", cautScript(R"({"provider":"claude","usage":{"usedPercent":80}})"));
    qputenv("ORVIK_DISABLE_CLI_PROBES", "1");

    const auto map = OrvikLiveQuotaProber::liveMap(true);
    EXPECT_EQ(map["codex"].primaryPct, 40);
    // With its probe switched off, Claude falls through to the outside tool's 80 instead of the
    // script's 42.
    EXPECT_EQ(map["claude"].primaryPct, 80);
    EXPECT_EQ(bin.calls("claude"), 0);
    EXPECT_EQ(bin.calls("codex"), 0);

    // The switch takes "1", not "true": the probe runs again and gives 42 without the outside
    // tool.
    qputenv("ORVIK_DISABLE_CLI_PROBES", "true");
    EXPECT_EQ(OrvikLiveQuotaProber::liveMap(false)["claude"].primaryPct, 42);
}
