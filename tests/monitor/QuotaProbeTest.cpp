/*
 * Checks how QuotaProbe turns the JSON report of the caut tool into quotas, from parsing and
 * provider ids to finding, running and disabling the tool. The parsing tests pass text straight
 * in, while the later ones run shell scripts and look at the resulting map, the arguments received
 * or the run count. Those change the process environment, so they create an EnvGuard before
 * setting a variable.
 */
#include <gtest/gtest.h>

#include "FakeToolDir.h"
#include "monitor/QuotaProbe.h"

using namespace orvik;
using orvik::test::EnvGuard;
using orvik::test::FakeToolDir;

namespace {

constexpr auto kQuotaEnv = {"PATH", "ORVIK_CAUT_PATH", "ORVIK_DISABLE_CAUT"};

// Entries are pasted in unchecked, which lets a test build a report with a malformed entry.
QByteArray report(const QByteArray& entries) {
    return R"({"data":[)" + entries + "]}";
}

}  // namespace

TEST(QuotaCaut, ParsesEntriesByTheReportRules) {
    // A remaining percentage is turned round, so 30 left becomes 70 used, and results are held
    // within 0 to 100: 120 used gives 100, 130 left gives 0. Numeric strings such as "25" count.
    // An empty primary block falls back to the figure directly under usage, and the plan may come
    // from identity if it is a string.
    const auto quotas = QuotaProbe::parseCautUsageJSON(report(R"(
        {"provider":"Claude","plan":"max","usage":{"primary":{"usedPercent":42.5},"secondary":{"usedPercent":120}}},
        {"provider":"codex","usage":{"primary":{"remainingPercent":30},"secondary":{"remainingPercent":"25"},
                                     "identity":{"plan":"plus"}}},
        {"provider":"gemini","usage":{"primary":{"remainingPercent":130},"identity":{"plan":7}}},
        {"provider":"cursor","usage":{"primary":{"usedPercent":"55"}}},
        {"provider":"qwen","usage":{"primary":{},"usedPercent":140}},
        {"provider":"kimi","usage":{"primary":{"usedPercent":"55%"}}},
        {"provider":"minimax","usage":{"primary":{"usedPercent":-1},"usedPercent":10}},
        {"provider":"","usage":{"usedPercent":10}},
        {"provider":"iflow"},
        {"usage":{"usedPercent":10}}
    )"));
    // Five of the ten entries survive, in report order. "55%" is not a number, and a primary of -1
    // drops minimax even though a usable 10 follows it. Entries lacking a provider or usage are
    // dropped too.
    const QList<ProbedQuota> expected = {
        {"claude", 42.5, 100.0, "caut", "max"},    {"codex", 70.0, 75.0, "caut", "plus"},
        {"gemini", 0.0, std::nullopt, "caut", ""}, {"cursor", 55.0, std::nullopt, "caut", ""},
        {"qwen", 100.0, std::nullopt, "caut", ""},
    };
    EXPECT_EQ(quotas, expected);
}

TEST(QuotaCaut, ReportOfAnotherShapeGivesNothing) {
    // The fourth input holds a valid Claude entry, but the bare 3 beside it voids the whole
    // report.
    for (const QByteArray& bad :
         {QByteArray("not json"), QByteArray(R"([{"provider":"claude"}])"),
          QByteArray(R"({"data":{"provider":"claude"}})"),
          report(R"({"provider":"claude","usage":{"usedPercent":5}}, 3)"), QByteArray()}) {
        EXPECT_TRUE(QuotaProbe::parseCautUsageJSON(bad).isEmpty()) << bad.toStdString();
    }
}

TEST(QuotaCaut, NormalizesProviderIds) {
    // Case, outer whitespace and hyphens do not matter, extra words are tolerated, and the vendor
    // names Google and GitHub stand for gemini and copilot.
    const QList<std::pair<QString, QString>> cases = {
        {"OpenAI Codex ", "codex"}, {"Open-Code", "opencode"}, {"\n Mistral\t", "mistral"},
        {"Google", "gemini"},       {"GitHub", "copilot"},     {"I-Flow", "iflow"},
        {"Claude Code", "claude"},  {"OpenCode", "opencode"},  {"Kimi K2", "kimi"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(QuotaProbe::normalizeProviderId(in), out) << in.toStdString();
    }
}

TEST(QuotaCaut, LiveMapRunsTheToolAndKeepsTheHighestReading) {
    EnvGuard env(kQuotaEnv);
    FakeToolDir bin;
    // Claude is reported at 40, 60 and 60: the highest wins and the first of equals stays, hence
    // plan "b". Arguments are written one per line so that their boundaries are checked as well.
    bin.tool(
        "caut",
        "echo run >> \"$0.calls\"\n"
        "printf '%s\\n' \"$@\" > \"$0.args\"\n"
        "echo '{\"data\":["
        "{\"provider\":\"claude\",\"plan\":\"a\",\"usage\":{\"usedPercent\":40}},"
        "{\"provider\":\"claude\",\"plan\":\"b\",\"usage\":{\"usedPercent\":60}},"
        "{\"provider\":\"claude\",\"plan\":\"c\",\"usage\":{\"usedPercent\":60}},"
        "{\"provider\":\"gemini\",\"usage\":{\"usedPercent\":5,\"secondary\":{\"usedPercent\":9}}}]}'\n");
    // The trailing colon adds an empty PATH entry, which must not keep the tool from being found.
    qputenv("PATH", (bin.path() + ":").toUtf8());
    qunsetenv("ORVIK_CAUT_PATH");
    qunsetenv("ORVIK_DISABLE_CAUT");

    const auto map = QuotaProbe::cautLiveMap();
    EXPECT_EQ(bin.read("caut.args"), "usage\n--json\n--provider\nall\n");
    ASSERT_EQ(map.keys(), QStringList({"claude", "gemini"}));
    EXPECT_EQ(map["claude"].primaryPct, 60);
    EXPECT_EQ(map["claude"].plan, "b·caut");
    // No Claude entry has a secondary figure; the parser leaves that unset, whereas the map shows
    // 0.
    EXPECT_EQ(map["claude"].weeklyPct, 0);
    EXPECT_EQ(map["gemini"].primaryPct, 5);
    EXPECT_EQ(map["gemini"].plan, "caut");
    EXPECT_FALSE(map["gemini"].primaryResetsAt);
}

TEST(QuotaCaut, SwitchAndPathOverride) {
    EnvGuard env(kQuotaEnv);
    FakeToolDir bin;
    FakeToolDir elsewhere;
    // The tool on PATH reports 1 and the override 2, so the percentage tells which one ran.
    const QString onPath = bin.printing("caut", report(R"({"provider":"codex","usage":{"usedPercent":1}})"));
    const QString override =
        elsewhere.printing("caut-custom", report(R"({"provider":"codex","usage":{"usedPercent":2}})"));
    qputenv("PATH", bin.path().toUtf8());

    // An override naming a file that does not exist is passed over in favour of PATH.
    qputenv("ORVIK_CAUT_PATH", elsewhere.file("missing").toUtf8());
    EXPECT_EQ(QuotaProbe::findCautBinary(), onPath);
    qputenv("ORVIK_CAUT_PATH", override.toUtf8());
    EXPECT_EQ(QuotaProbe::cautLiveMap().value("codex").primaryPct, 2);

    qputenv("ORVIK_DISABLE_CAUT", "1");
    EXPECT_TRUE(QuotaProbe::cautLiveMap().isEmpty());
    // Still the single run from before the switch was set, so the disabled call started nothing.
    EXPECT_EQ(elsewhere.calls("caut-custom"), 1);
    // The match is exact: a trailing space leaves the tool enabled, which the last check below
    // also needs in order to reach the broken script.
    qputenv("ORVIK_DISABLE_CAUT", "1 ");
    EXPECT_TRUE(QuotaProbe::cautEnabled());

    // A tool that prints nothing, or fails to report, leaves the map empty.
    qputenv("ORVIK_CAUT_PATH", elsewhere.tool("caut-broken", "echo oops >&2; exit 1\n").toUtf8());
    EXPECT_TRUE(QuotaProbe::cautLiveMap().isEmpty());
}
