/*
 * Checks how usage percentages are read from the text a command line tool prints, and how that
 * tool is found, run and stopped. The parser tests work on plain strings. The others put small
 * shell scripts into a FakeToolDir, choose between them through PATH and the override variable,
 * and in places read back files the scripts write beside themselves. A test that changes the
 * environment creates its EnvGuard before the first change.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <csignal>

#include "FakeToolDir.h"
#include "monitor/ClaudeCLIProbe.h"
#include "monitor/ClaudeUsageTextParser.h"
#include "monitor/ProbeCLI.h"
#include "support/TempHome.h"

using namespace orvik;
using orvik::test::EnvGuard;
using orvik::test::FakeToolDir;

namespace {

// A variable that a test here sets or clears has to be in this list, because the guards are given
// nothing else.
constexpr auto kEnv = {"PATH", "ORVIK_CLAUDE_PATH", "ORVIK_CODEX_PATH", "ORVIK_DISABLE_CLI_PROBES",
                       "CLAUDE_CODE_OAUTH_TOKEN"};

// Both figures are percentages used, so text that speaks of what is left is turned round: "10%
// left" is expected as 90. nullopt means that no usable figure was found.
struct ParserCase {
    const char* name;
    QString text;
    std::optional<int> session;
    std::optional<int> weekly;
};

}  // namespace

TEST(ProbeParser, UsedPercentsTable) {
    const QString esc = QStringLiteral("\x1b");
    // Only a limited stretch after a label is searched: 221 dots push the figure out of it, 210
    // leave it inside.
    const QString longGap(221, QLatin1Char('.'));
    // A figure without a word counts as remaining, so "30%" gives 70. In "12% and 50% used" the
    // first figure decides and has no word of its own, which gives 100 - 12 = 88.
    const QList<ParserCase> cases = {
        {"escapes, used and left",
         esc + "[1mCurrent session" + esc + "[0m\n  " + esc + "[38;5;2m42" + esc + "[0m% used\n" + esc +
             "[1mCurrent week (all models)" + esc + "[0m\n  10% left\n",
         42, 90},
        {"no word means remaining", "Current session\n 30%", 70, std::nullopt},
        {"capitals, colon, spaces", "CURRENT SESSION:  5 % USED", 5, std::nullopt},
        {"out of range session", "Current session 150% used\nCurrent week 20% used", std::nullopt, 20},
        {"percentage beyond the window", "Current session" + longGap + "12% used", std::nullopt,
         std::nullopt},
        {"within the window", "Current session" + longGap.left(210) + "12% used", 12, std::nullopt},
        {"plain week label", "Current session 1% used\nCurrent week 25% used", 1, 25},
        {"all-models label first", "Current week 50% used\nCurrent week (all models) 3% used", std::nullopt,
         3},
        {"only the first percentage counts", "Current session 12% and 50% used", 88, std::nullopt},
        {"only the first occurrence of a label", "Current session\n" + longGap + "\nCurrent session 9% used",
         std::nullopt, std::nullopt},
        {"empty and full", "Current session 0% left  Current week 100% used", 100, 100},
        {"nothing", "", std::nullopt, std::nullopt},
    };
    for (const ParserCase& c : cases) {
        const auto got = ClaudeUsageTextParser::parseUsedPercents(c.text);
        EXPECT_EQ(got.session, c.session) << c.name;
        EXPECT_EQ(got.weekly, c.weekly) << c.name;
    }
}

TEST(ProbeParser, FirstPercentHitsAndRange) {
    using ClaudeUsageTextParser::Hit;
    // The number is returned as printed, with true when "used" follows it; turning "left" into
    // used is not done at this level.
    EXPECT_EQ(ClaudeUsageTextParser::firstPercent("at 7 %Used"), (Hit{7, true}));
    EXPECT_EQ(ClaudeUsageTextParser::firstPercent("at 7% left"), (Hit{7, false}));
    // A first figure out of range ends the search; the 5% behind it is not taken instead.
    EXPECT_EQ(ClaudeUsageTextParser::firstPercent("101% used then 5% used"), std::nullopt);
    EXPECT_EQ(ClaudeUsageTextParser::firstPercent("no figure"), std::nullopt);
    // A label whose window holds nothing usable passes to the next label.
    EXPECT_EQ(ClaudeUsageTextParser::extractPercent({"first", "second"}, "first none; second 4% used"),
              (Hit{4, true}));
}

TEST(ProbeCLI, LocateOverridesAndSearchPath) {
    test::TempHome home;
    EnvGuard env(kEnv);
    FakeToolDir bin;
    FakeToolDir other;
    const QString onPath = bin.tool("claude", "exit 0\n");
    // The space in the name shows that the override is taken as one path and not split into words.
    const QString override = other.tool("my claude", "exit 0\n");
    const QString notExecutable = other.tool("plain", "exit 0\n", false);

    // The empty entries at both ends of PATH must be passed over without spoiling the search.
    qputenv("PATH", ("::" + bin.path() + ":").toUtf8());
    qunsetenv("ORVIK_CLAUDE_PATH");
    EXPECT_EQ(ProbeCLI::locate("claude"), onPath);

    qputenv("ORVIK_CLAUDE_PATH", override.toUtf8());
    EXPECT_EQ(ProbeCLI::locate("claude"), override);
    // An override that cannot be executed is no error; the search goes on in PATH as if it were
    // not set.
    qputenv("ORVIK_CLAUDE_PATH", notExecutable.toUtf8());
    EXPECT_EQ(ProbeCLI::locate("claude"), onPath);
    qputenv("ORVIK_CLAUDE_PATH", "");
    EXPECT_EQ(ProbeCLI::locate("claude"), onPath);

    qunsetenv("ORVIK_CLAUDE_PATH");
    // An empty PATH means nowhere to look, unlike a missing one, which brings in the fixed list.
    qputenv("PATH", "");
    EXPECT_EQ(ProbeCLI::locate("claude"), std::nullopt);

    // Without PATH the fixed list ends with ~/.local/bin.
    const QString local = home.write(".local/bin/orvik-fake-tool", "#!/bin/sh\n");
    // The tool has to be executable to be found. Its unusual name makes it unlikely that an
    // earlier folder of the list holds one too.
    QFile::setPermissions(local, QFile::ReadOwner | QFile::ExeOwner);
    qunsetenv("PATH");
    EXPECT_EQ(ProbeCLI::locate("orvik-fake-tool"), local);
}

TEST(ProbeCLI, EnabledUnlessExactlyOne) {
    EnvGuard env(kEnv);
    qunsetenv("ORVIK_DISABLE_CLI_PROBES");
    EXPECT_TRUE(ProbeCLI::enabled());
    for (const char* value : {"true", "0", " 1", ""}) {
        qputenv("ORVIK_DISABLE_CLI_PROBES", value);
        EXPECT_TRUE(ProbeCLI::enabled()) << value;
    }
    qputenv("ORVIK_DISABLE_CLI_PROBES", "1");
    EXPECT_FALSE(ProbeCLI::enabled());
}

TEST(ProbeCLI, RunPrefersStandardOutputThenStandardError) {
    FakeToolDir bin;
    // Only one stream is returned, never a mix. The exit code does not matter: the next tool ends
    // with 2 and its text still counts.
    EXPECT_EQ(ProbeCLI::run(bin.tool("both", "echo out; echo err >&2\n"), {}, 30), "out\n");
    EXPECT_EQ(ProbeCLI::run(bin.tool("err", "echo err >&2; exit 2\n"), {}, 30), "err\n");
    EXPECT_EQ(ProbeCLI::run(bin.tool("quiet", "exit 0\n"), {}, 30), std::nullopt);
    // Output that is not UTF-8 counts as empty.
    EXPECT_EQ(ProbeCLI::run(bin.tool("binary", "printf '\\377\\376'; echo err >&2\n"), {}, 30), "err\n");
}

TEST(ProbeCLI, OverdueToolGivesNoneAndLeavesNoProcess) {
    FakeToolDir bin;
    // exec puts sleep in the place of the shell under the same pid, so the pid in the file is that
    // of the process the time-out has to end. The word "partial" must not come back as a result.
    const QString tool = bin.tool("slow", "echo $$ > \"$0.pid\"\necho partial\nexec sleep 60\n");
    // The tool must have written its pid when the time is up, which a loaded machine may take longer than
    // that to reach: such a run is made again with ten times the time.
    qint64 pid = 0;
    // Gives at most three runs, of 0.5, 5 and 50 seconds.
    for (double seconds = 0.5; pid == 0 && seconds < 100; seconds *= 10) {
        QFile::remove(bin.file("slow.pid"));
        EXPECT_EQ(ProbeCLI::run(tool, {}, seconds), std::nullopt);
        pid = bin.read("slow.pid").trimmed().toLongLong();
    }
    ASSERT_GT(pid, 0);
    // Signal 0 only asks whether the process exists. An ended child that nobody has waited for
    // would still be found, so ESRCH shows that it was reaped as well.
    EXPECT_TRUE(::kill(pid_t(pid), 0) == -1 && errno == ESRCH) << "child left behind";
}

TEST(ProbeClaude, RunsUsageWithoutTheOAuthTokenAndReadsPercents) {
    EnvGuard env(kEnv);
    FakeToolDir bin;
    // The script leaves a line per run, its argument count and arguments, and the state of the
    // token. The "-unset" form prints "unset" only if the variable is missing; an empty one would
    // print nothing.
    const QString claude = bin.tool("claude",
                                    "echo run >> \"$0.calls\"\n"
                                    "printf '%s\\n' \"$#\" \"$@\" > \"$0.args\"\n"
                                    "printf '%s' \"${CLAUDE_CODE_OAUTH_TOKEN-unset}\" > \"$0.token\"\n"
                                    "printf '\\033[1mCurrent session\\033[0m 42%% used\\n"
                                    "Current week (all models) 10%% left\\nResets 5pm\\n'\n");
    qputenv("PATH", bin.path().toUtf8());
    qunsetenv("ORVIK_CLAUDE_PATH");
    qunsetenv("ORVIK_DISABLE_CLI_PROBES");
    qputenv("CLAUDE_CODE_OAUTH_TOKEN", "tok");

    const ClaudeCLIProbe probe;
    EXPECT_EQ(probe.providerId(), "claude");
    const auto limit = probe.probe();
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->primaryPct, 42);
    EXPECT_EQ(limit->weeklyPct, 90);
    EXPECT_EQ(limit->plan, "claude-cli");
    EXPECT_FALSE(limit->primaryResetsAt);
    EXPECT_FALSE(limit->weeklyResetsAt);
    // Three arguments, the last of them empty, which accounts for the blank line at the end.
    EXPECT_EQ(bin.read("claude.args"), "3\n/usage\n--allowed-tools\n\n");
    EXPECT_EQ(bin.read("claude.token"), "unset");

    // Switched off: still available, but nothing runs.
    qputenv("ORVIK_DISABLE_CLI_PROBES", "1");
    EXPECT_TRUE(probe.isAvailable());
    EXPECT_EQ(probe.probe(), std::nullopt);
    // Still the one run from before: neither isAvailable nor the switched-off probe started the
    // tool.
    EXPECT_EQ(bin.calls("claude"), 1);
}

TEST(ProbeClaude, NoSessionFigureGivesNoneEvenWithAWeeklyOne) {
    EnvGuard env(kEnv);
    FakeToolDir bin;
    qputenv("PATH", bin.path().toUtf8());
    qunsetenv("ORVIK_DISABLE_CLI_PROBES");
    qputenv("ORVIK_CLAUDE_PATH", bin.tool("claude-weekly", "echo 'Current week 20% used'\n").toUtf8());
    // The session figure is required, so the weekly 20% alone does not make a result.
    EXPECT_EQ(ClaudeCLIProbe().probe(), std::nullopt);

    // Standard error is read when standard output is empty; a missing weekly figure reads as 0.
    qputenv("ORVIK_CLAUDE_PATH", bin.tool("claude-err", "echo 'Current session 20% used' >&2\n").toUtf8());
    const auto limit = ClaudeCLIProbe().probe();
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->primaryPct, 20);
    EXPECT_EQ(limit->weeklyPct, 0);

    // A megabyte of output before the figures must not stall the tool until its time-out.
    qputenv("ORVIK_CLAUDE_PATH", bin.tool("claude-chatty",
                                          "/usr/bin/head -c 1048576 /dev/zero | /usr/bin/tr '\\0' x\n"
                                          "echo; echo 'Current session 7% used'\n")
                                     .toUtf8());
    // A pipe holds far less than a megabyte, so the output must be drained while the tool runs, or
    // its writes would block. The script names head and tr by full path because PATH holds only
    // the fake folder.
    const auto chatty = ClaudeCLIProbe().probe();
    ASSERT_TRUE(chatty);
    EXPECT_EQ(chatty->primaryPct, 7);

    // The folder in PATH holds claude-weekly, claude-err and claude-chatty but nothing called
    // plain "claude", so without the override no tool is found.
    qunsetenv("ORVIK_CLAUDE_PATH");
    EXPECT_FALSE(ClaudeCLIProbe().isAvailable());
    EXPECT_EQ(ClaudeCLIProbe().probe(), std::nullopt);
}
