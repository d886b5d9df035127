/*
 * Checks the way from raw agent usage to the words the user sees. sourceLoad turns a detected
 * agent into a load with a percentage and a trust level, rank turns a snapshot of loads and events
 * into an ordered list of items, and headline and explain put the list and its top item into text.
 * tightest picks the load that explain may name. Most cases build their loads by hand, so ranking
 * and wording are tested apart from calibration, which reads and writes settings and therefore
 * runs in a temporary home.
 */
#include <gtest/gtest.h>

#include "core/SettingKeys.h"
#include "monitor/AttentionEngine.h"
#include "support/FakeClock.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

// Builds a load by hand, without sourceLoad, so a case can pair a percentage with a trust level
// that sourceLoad might not give. The id "codex" gets the Codex name and any other id, such as "a"
// or "x", gets "Claude Code".
SourceLoad load(const QString& id, std::optional<int> pct, QuotaTrust trust, qint64 window = 0,
                qint64 week = 0) {
    SourceLoad l;
    l.id = id;
    l.name = id == "codex" ? QStringLiteral("Codex") : QStringLiteral("Claude Code");
    l.usedPct = pct;
    l.trust = trust;
    l.windowTokens = window;
    l.weekTokens = week;
    return l;
}

// Without the last argument the agent has no live limit, which sends sourceLoad down its
// estimating path.
DetectedAgent agent(qint64 window, qint64 week, std::optional<LiveRateLimit> live = std::nullopt) {
    DetectedAgent a;
    a.id = "claude";
    a.name = "Claude Code";
    a.windowTokens = window;
    a.weekTokens = week;
    a.liveLimit = live;
    return a;
}

// Sets only the two percentages; the other members keep their defaults.
LiveRateLimit live(double primary, double weekly) {
    LiveRateLimit l;
    l.primaryPct = primary;
    l.weeklyPct = weekly;
    return l;
}

// Keeps the list's order, so comparing ids also checks the ranking.
QStringList ids(const QList<AttentionItem>& items) {
    QStringList out;
    for (const AttentionItem& item : items) {
        out << item.id;
    }
    return out;
}

}  // namespace

TEST(AttentionRank, CalmWhenNothingNeedsTheUser) {
    const auto items = AttentionEngine::rank({});
    // Nothing to report still gives one item, so callers can show items[0] after rank. headline
    // and explain accept an empty list or no item as well and answer with the same calm text.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0],
              (AttentionItem{"calm", AttentionKind::calm, "都安静", "没有要你拍板的事", std::nullopt}));
    EXPECT_EQ(AttentionEngine::headline(items), "都安静 · 没有要你拍板的事");
    EXPECT_EQ(AttentionEngine::headline({}), "都安静 · 没有要你拍板的事");
    EXPECT_EQ(AttentionEngine::explain(items[0], std::nullopt), "一切平静。");
    EXPECT_EQ(AttentionEngine::explain(std::nullopt, std::nullopt), "一切平静。");

    // Metered loads and loads below 70 % never press; running sessions and hook flags do not rank.
    AttentionSnapshot quiet;
    // 69 is the last value below the limit of 70, and the metered load has no percentage that
    // could reach it.
    quiet.loads = {load("claude", 69, QuotaTrust::calibrated),
                   load("codex", std::nullopt, QuotaTrust::metered, 0, 5)};
    quiet.runningCount = 3;
    quiet.claudeDetected = true;
    EXPECT_EQ(ids(AttentionEngine::rank(quiet)), QStringList({"calm"}));
}

// The loads go in as codex, claude and come out as claude, codex: items of one kind are ordered by
// id, not by input order or by how full they are (75 comes before 90).
TEST(AttentionRank, ConfirmBeatsDoneBeatsQuotaOrderedById) {
    AttentionSnapshot s;
    s.loads = {load("codex", 90, QuotaTrust::live, 1234), load("claude", 75, QuotaTrust::calibrated, 500)};
    s.recentDone = AttentionSnapshot::Done{"Codex", ""};
    // The confirmation's two parts are joined by a colon in the detail, and the first part alone
    // becomes the item's source.
    s.pendingConfirm = AttentionSnapshot::Confirm{"权限", "Bash：rm -rf build"};

    const auto items = AttentionEngine::rank(s);
    EXPECT_EQ(ids(items), QStringList({"confirm", "done-Codex", "quota-claude", "quota-codex"}));
    EXPECT_EQ(items[0], (AttentionItem{"confirm", AttentionKind::needsConfirm, "等你确认",
                                       "权限：Bash：rm -rf build", QStringLiteral("权限")}));
    EXPECT_EQ(items[1], (AttentionItem{"done-Codex", AttentionKind::agentDone, "刚完成", "Codex",
                                       QStringLiteral("Codex")}));
    EXPECT_EQ(items[2], (AttentionItem{"quota-claude", AttentionKind::quotaPressure, "Claude Code 额度偏紧",
                                       "5h·估 75% · 500（估算，非官方）", QStringLiteral("Claude Code")}));
    // 1234 tokens are shown in thousands with one decimal, 1.2K. A live load has no estimate mark
    // after "5h", unlike the calibrated one above.
    EXPECT_EQ(items[3].detail, "5h 90% · 1.2K（真实额度）");
    EXPECT_EQ(AttentionEngine::headline(items), "权限：Bash：rm -rf build");
    // The tightest load here is codex at 90, yet the text stays with the confirmation: a load does
    // not change what a confirm item says.
    EXPECT_EQ(AttentionEngine::explain(items[0], AttentionEngine::tightest(s.loads)),
              "有一步要你拍板，我先盯着。");
}

TEST(AttentionRank, HeadlineAndExplainByTopKind) {
    AttentionSnapshot done;
    done.recentDone = AttentionSnapshot::Done{"Claude", "修好了测试"};
    auto items = AttentionEngine::rank(done);
    EXPECT_EQ(items[0].detail, "Claude · 修好了测试");
    EXPECT_EQ(AttentionEngine::headline(items), "Claude · 修好了测试 刚完成");
    EXPECT_EQ(AttentionEngine::explain(items[0], std::nullopt), "刚做完一轮，可以回头看一眼。");
    // With an empty label the separator must go too, leaving only the agent's name.
    done.recentDone->label.clear();
    EXPECT_EQ(AttentionEngine::headline(AttentionEngine::rank(done)), "Claude 刚完成");

    AttentionSnapshot pressed;
    // 70 itself already presses, which together with the quiet 69 above fixes the limit from both
    // sides.
    pressed.loads = {load("claude", 70, QuotaTrust::calibrated, 2000000)};
    items = AttentionEngine::rank(pressed);
    ASSERT_EQ(ids(items), QStringList({"quota-claude"}));
    EXPECT_EQ(AttentionEngine::headline(items), "Claude Code 额度偏紧 · 5h·估 70% · 2.0M（估算，非官方）");

    const AttentionItem quota = items[0];
    // The wording follows the trust of the tightest load. Live is called official and calibrated
    // is called an estimate, while metered and missing fall back to the general sentence even
    // though these rows carry 80 %.
    const struct {
        std::optional<SourceLoad> tightest;
        QString text;
    } cases[] = {
        {std::nullopt, "额度偏紧，先稳住节奏。"},
        {load("codex", 90, QuotaTrust::live), "Codex 官方额度偏紧，我放慢一点。"},
        {load("claude", 80, QuotaTrust::calibrated),
         "Claude Code 负载偏高（历史估算，不是官方剩余），我有点蔫。"},
        {load("claude", 80, QuotaTrust::metered), "额度偏紧，先稳住节奏。"},
        {load("claude", 80, QuotaTrust::missing), "额度偏紧，先稳住节奏。"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AttentionEngine::explain(quota, c.tightest), c.text);
    }

    // Items of these two kinds are built by hand to reach their wording. Their headline is the
    // title alone, and a connector gap is explained by its own detail.
    const AttentionItem running{"run", AttentionKind::running, "在干活", "x", std::nullopt};
    const AttentionItem gap{"gap", AttentionKind::connectorGap, "没接上", "Cursor 没装钩子", std::nullopt};
    EXPECT_EQ(AttentionEngine::headline({running}), "在干活");
    EXPECT_EQ(AttentionEngine::headline({gap}), "没接上");
    EXPECT_EQ(AttentionEngine::explain(running, std::nullopt), "有 agent 在干活，我陪着盯。");
    EXPECT_EQ(AttentionEngine::explain(gap, std::nullopt), "Cursor 没装钩子");
}

// The same limit of 70 applies to the calm item's explanation: 72 and 88 are named, 69 and a load
// without a percentage are not. An estimate gets the word for "about", a live figure does not.
TEST(AttentionRank, CalmExplainStillNamesATightLoad) {
    const AttentionItem calm = AttentionEngine::rank({})[0];
    EXPECT_EQ(AttentionEngine::explain(calm, load("claude", 72, QuotaTrust::calibrated)),
              "Claude Code 约 72%（估算）。");
    EXPECT_EQ(AttentionEngine::explain(calm, load("codex", 88, QuotaTrust::live)), "Codex 88%（真实）。");
    EXPECT_EQ(AttentionEngine::explain(calm, load("codex", 69, QuotaTrust::live)), "一切平静。");
    EXPECT_EQ(AttentionEngine::explain(calm, load("codex", std::nullopt, QuotaTrust::metered)), "一切平静。");
}

TEST(AttentionLoads, TightestAndAggregate) {
    QList<SourceLoad> loads = {load("a", 80, QuotaTrust::live), load("b", 95, QuotaTrust::live),
                               load("c", 95, QuotaTrust::calibrated),
                               load("d", std::nullopt, QuotaTrust::metered)};
    // b and c tie at 95 and the earlier one is kept, so a later load must be strictly higher to
    // win. A load without a percentage does not take part.
    EXPECT_EQ(AttentionEngine::tightest(loads)->id, "b");
    // The aggregate is the highest percentage, not an average, which for 80, 95 and 95 would be
    // 90.
    EXPECT_EQ(AttentionEngine::aggregateLoadPct(loads), 95);
    loads = {load("d", std::nullopt, QuotaTrust::metered), load("e", std::nullopt, QuotaTrust::missing)};
    EXPECT_EQ(AttentionEngine::tightest(loads), std::nullopt);
    // With no percentage at all tightest has no answer, while the aggregate falls back to 0.
    EXPECT_EQ(AttentionEngine::aggregateLoadPct(loads), 0);
}

TEST(AttentionLoads, LiveFiguresRoundAndClamp) {
    // Halves round up (42.5 gives 43) and results stay within 0 to 100. NaN needs a rule of its
    // own, because converting it to an integer is undefined in C++; it counts as 0.
    const struct {
        double primary;
        int used;
    } cases[] = {{42.5, 43}, {42.4, 42}, {120, 100}, {-3, 0}, {std::nan(""), 0}};
    for (const auto& c : cases) {
        // The same figure goes in as primary and weekly, so one expected value covers both
        // conversions. The token counts pass through beside the live percentages.
        const SourceLoad l = AttentionEngine::sourceLoad(agent(10, 20, live(c.primary, c.primary)));
        EXPECT_EQ(l.usedPct, c.used) << c.primary;
        EXPECT_EQ(l.weekPct, c.used) << c.primary;
        EXPECT_EQ(l.trust, QuotaTrust::live);
        EXPECT_EQ(l.windowTokens, 10);
        EXPECT_EQ(l.weekTokens, 20);
    }
    // A live reading of zero is still a reading: the line shows 0 %, not the text for missing
    // data.
    EXPECT_EQ(AttentionEngine::sourceLoad(agent(0, 0, live(0, 0))).primaryLine(), "5h 0% · 0");
}

TEST(AttentionLoads, CalibratedMeteredAndMissing) {
    // The calibrator stores its peak in the settings, so it needs a home of its own; a peak left
    // by another run would change the 50 % expected below.
    test::TempHome home;
    test::FakeClock clock;
    // A fresh calibrator sets the ceiling at twice the total, and records the total as this slot's peak.
    const SourceLoad calibrated = AttentionEngine::sourceLoad(agent(1000, 5000));
    // The ceiling is 2 x 1000 = 2000, so 1000 tokens are 50 %. The week gets no percentage,
    // because only the window is estimated.
    EXPECT_EQ(calibrated.usedPct, 50);
    EXPECT_EQ(calibrated.weekPct, std::nullopt);
    EXPECT_EQ(calibrated.trust, QuotaTrust::calibrated);
    EXPECT_EQ(calibrated.primaryLine(), "5h·估 50% · 1.0K");
    EXPECT_EQ(home.defaults().number(SettingKeys::usageBlockPeak.name), 1000);

    // Without tokens in the window there is nothing to estimate from. The week's total alone makes
    // the load metered, with no percentage.
    const SourceLoad metered = AttentionEngine::sourceLoad(agent(0, 5000));
    EXPECT_EQ(metered, (SourceLoad{"claude", "Claude Code", std::nullopt, std::nullopt, QuotaTrust::metered,
                                   0, 5000}));
    EXPECT_EQ(metered.primaryLine(), "本机累计");

    // A negative week total is treated as no data and stored as 0, so the -7 does not reach the
    // text.
    const SourceLoad missing = AttentionEngine::sourceLoad(agent(0, -7));
    EXPECT_EQ(missing,
              (SourceLoad{"claude", "Claude Code", std::nullopt, std::nullopt, QuotaTrust::missing, 0, 0}));
    EXPECT_EQ(missing.primaryLine(), "暂无数据");

    // An agent without data keeps its place in the list instead of being dropped.
    const auto loads = AttentionEngine::sourceLoads({agent(0, 5000), agent(0, 0)});
    ASSERT_EQ(loads.size(), 2);
    EXPECT_EQ(loads[1].trust, QuotaTrust::missing);
}

TEST(AttentionLoads, PrimaryLineTexts) {
    // The line prefers the percentage, then the window tokens, then a fixed text for the trust
    // level. Thousands run up to one million, so 999999 reads 1000.0K and 1000000 reads 1.0M. With
    // a percentage, anything but live is marked as an estimate, and a negative count is printed as
    // it is.
    const struct {
        SourceLoad load;
        QString line;
    } cases[] = {
        {load("x", std::nullopt, QuotaTrust::missing, 999), "5h 999 token"},
        {load("x", std::nullopt, QuotaTrust::missing, 1000), "5h 1.0K token"},
        {load("x", std::nullopt, QuotaTrust::metered, 999999), "5h 1000.0K token"},
        {load("x", std::nullopt, QuotaTrust::metered, 1000000), "5h 1.0M token"},
        {load("x", 12, QuotaTrust::live, 25000000), "5h 12% · 25.0M"},
        {load("x", 12, QuotaTrust::metered, -5), "5h·估 12% · -5"},
        {load("x", std::nullopt, QuotaTrust::live), "官方额度"},
        {load("x", std::nullopt, QuotaTrust::calibrated), "估算"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.load.primaryLine(), c.line);
    }
}

TEST(AttentionKinds, RawValues) {
    // The raw names are matched exactly, including case, so "Calm" is not found.
    EXPECT_EQ(attentionKindRaw(AttentionKind::quotaPressure), "quotaPressure");
    EXPECT_EQ(attentionKindFromRaw("connectorGap"), AttentionKind::connectorGap);
    EXPECT_EQ(attentionKindFromRaw("Calm"), std::nullopt);
    QStringList trusts;
    // The round trip catches a trust level whose two conversions disagree, and the joined list
    // fixes the names and their order.
    for (const QuotaTrust t : allQuotaTrusts()) {
        trusts << quotaTrustRaw(t);
        EXPECT_EQ(quotaTrustFromRaw(quotaTrustRaw(t)), t);
    }
    EXPECT_EQ(trusts, QStringList({"live", "calibrated", "metered", "missing"}));
}
