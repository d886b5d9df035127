/*
 * Checks how the load figures of each agent become texts, colours, bar widths and blocks of
 * labels. The first tests call the static rules directly with tables of values. The later ones
 * feed whole lists to setLoads() and find the results by object name, "load-" plus the source's id
 * for a block and "pct", "tokens" or "trust" for the labels inside, so those names are part of
 * what the tests rely on. The view is never shown, which is why the empty text is checked with
 * isHidden() and not isVisible().
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "core/OrvikTheme.h"
#include "panel/SourceLoadsView.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

// The text of the labels named `name` under a block, top to bottom.
QStringList texts(const QWidget& block, const QString& name) {
    // findChildren goes by the order of the children, not by their position on screen, so the
    // lists match the rows only while a block creates its rows from top to bottom.
    QStringList out;
    for (const QLabel* label : block.findChildren<QLabel*>(name)) {
        out << label->text();
    }
    return out;
}

}  // namespace

TEST(SourceLoadsView, BarColourRedFrom85OrangeFrom70ElseTheTrustColour) {
    test::TempHome home;
    const Color theme = OrvikTheme::current().color();
    // From 70 up the percentage alone decides, so 100 is red even with missing trust. Below that
    // the trust decides, and 0 is a real percentage there. With no percentage even a live source
    // gets only the faintest foam.
    const struct {
        std::optional<int> pct;
        QuotaTrust trust;
        PanelStyle::Tint colour;
    } cases[] = {
        {85, QuotaTrust::live, {PanelStyle::systemRed(), 1.0}},
        {100, QuotaTrust::missing, {PanelStyle::systemRed(), 1.0}},
        {84, QuotaTrust::live, {PanelStyle::systemOrange(), 1.0}},
        {70, QuotaTrust::metered, {PanelStyle::systemOrange(), 1.0}},
        {69, QuotaTrust::live, {theme, 1.0}},
        {69, QuotaTrust::calibrated, {PanelStyle::systemOrange(), 1.0}},
        {0, QuotaTrust::metered, {Color::foam(), 0.7}},
        {10, QuotaTrust::missing, {Color::foam(), 0.45}},
        {std::nullopt, QuotaTrust::live, {Color::foam(), 0.25}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SourceLoadsView::barColor(c.pct, c.trust), c.colour) << c.pct.value_or(-1);
    }
}

TEST(SourceLoadsView, PercentageAndTokenTexts) {
    // The "约 " needs both an estimate and a percentage. Without a percentage the tokens choose the
    // text: 12'000 used gives the dash, 0 gives "暂无". A count of 0 also drops the word "token".
    const struct {
        std::optional<int> pct;
        qint64 tokens;
        bool estimate;
        const char* pctText;
        const char* tokenText;
    } cases[] = {
        {72, 1'200'000, true, "约 72%", "1.2M token"},
        {72, 0, false, "72%", "0"},
        {std::nullopt, 12'000, false, "—", "12K token"},
        {std::nullopt, 0, true, "暂无", "0"},
        {0, 1, false, "0%", "1 token"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SourceLoadsView::pctText(c.pct, c.tokens, c.estimate), QString::fromUtf8(c.pctText));
        EXPECT_EQ(SourceLoadsView::tokenText(c.tokens), QString::fromUtf8(c.tokenText));
    }
}

TEST(SourceLoadsView, FillNeverUnderThreePoints) {
    EXPECT_DOUBLE_EQ(SourceLoadsView::fillWidth(200, 0), 3);
    // 1% of 200 is 2, which is raised to 3; 50% is 100 and stays.
    EXPECT_DOUBLE_EQ(SourceLoadsView::fillWidth(200, 1), 3);
    EXPECT_DOUBLE_EQ(SourceLoadsView::fillWidth(200, 50), 100);
    EXPECT_DOUBLE_EQ(SourceLoadsView::fillWidth(200, 100), 200);
}

TEST(SourceLoadsView, OneBlockPerActiveLoadOrTheNoLoadText) {
    test::TempHome home;
    SourceLoadsView view;
    // A load with neither a percentage nor tokens is not active, so the list has one entry and the
    // view still shows the empty text.
    view.setLoads({SourceLoad{"gemini", "Gemini", std::nullopt, std::nullopt, QuotaTrust::missing, 0, 0}});
    EXPECT_FALSE(view.emptyText()->isHidden());
    EXPECT_EQ(view.emptyText()->text(),
              "还没读到用量。在设置里扫描 Claude / Codex / Cursor，或先用一会儿对应工具。");
    EXPECT_EQ(view.findChildren<QWidget*>(QRegularExpression("^load-")).size(), 0);

    const SourceLoad claude{"claude", "Claude Code", 72, 40, QuotaTrust::calibrated, 1'200'000, 9'000'000};
    // No percentages at all, but 3'000 weekly tokens are enough to make it active.
    const SourceLoad cursor{"cursor", "Cursor", std::nullopt, std::nullopt, QuotaTrust::metered, 0, 3'000};
    const SourceLoad idle{"codex", "Codex", std::nullopt, std::nullopt, QuotaTrust::missing, 0, 0};
    // The idle load stands in the middle, so leaving it out must not disturb the order of the
    // others.
    view.setLoads({claude, idle, cursor});
    EXPECT_TRUE(view.emptyText()->isHidden());
    ASSERT_EQ(SourceLoadsView::active(view.loads()), (QList<SourceLoad>{claude, cursor}));
    const QWidget* claudeBlock = view.findChild<QWidget*>("load-claude");
    const QWidget* cursorBlock = view.findChild<QWidget*>("load-cursor");
    ASSERT_NE(claudeBlock, nullptr);
    ASSERT_NE(cursorBlock, nullptr);
    EXPECT_EQ(view.findChild<QWidget*>("load-codex"), nullptr);

    // "约 " only before the calibrated 5-hour percentage, never the weekly one.
    EXPECT_EQ(texts(*claudeBlock, "pct"), (QStringList{"约 72%", "40%"}));
    EXPECT_EQ(texts(*claudeBlock, "tokens"), (QStringList{"1.2M token", "9.0M token"}));
    // The first row has no percentage and no tokens, hence "暂无"; the weekly row has no percentage
    // but 3'000 tokens, hence the dash.
    EXPECT_EQ(texts(*cursorBlock, "pct"), (QStringList{"暂无", "—"}));
    EXPECT_EQ(texts(*cursorBlock, "tokens"), (QStringList{"0", "3K token"}));
    const QLabel* trust = claudeBlock->findChild<QLabel*>("trust");
    ASSERT_NE(trust, nullptr);
    EXPECT_EQ(trust->text(), "估算");
    EXPECT_EQ(trust->toolTip(), "没有官方剩余额度时，用你本机历史用量估的负载，不是官方条");
}

// A refresh changes the blocks in place: each agent keeps its block (the same widget) while it has figures,
// in the order of the loads; only an agent without figures any more loses its block.
TEST(SourceLoadsView, EachAgentKeepsItsBlockAcrossRefreshes) {
    test::TempHome home;
    SourceLoadsView view;
    SourceLoad claude{"claude", "Claude Code", 72, 40, QuotaTrust::calibrated, 1'200'000, 9'000'000};
    const SourceLoad cursor{"cursor", "Cursor", std::nullopt, std::nullopt, QuotaTrust::metered, 0, 3'000};
    view.setLoads({claude});
    // A QPointer turns null when its widget is destroyed, so a new block that happened to get the
    // old address could not pass for the old one.
    QPointer<QWidget> claudeBlock = view.findChild<QWidget*>("load-claude");
    ASSERT_NE(claudeBlock, nullptr);
    const QList<QWidget*> claudeParts = claudeBlock->findChildren<QWidget*>();

    // Only the 5-hour figures and the trust change. The weekly 40% and 9.0M must come through
    // untouched, and with live trust the "约 " goes away.
    claude.usedPct = 90;
    claude.trust = QuotaTrust::live;
    claude.windowTokens = 2'000'000;
    // The new source comes first, so its block has to be inserted ahead of the one that already
    // stands there.
    view.setLoads({cursor, claude});
    EXPECT_EQ(view.findChild<QWidget*>("load-claude"), claudeBlock.data());
    EXPECT_EQ(claudeBlock->findChildren<QWidget*>(), claudeParts) << "its rows and labels stay too";
    EXPECT_EQ(texts(*claudeBlock, "pct"), (QStringList{"90%", "40%"}));
    EXPECT_EQ(texts(*claudeBlock, "tokens"), (QStringList{"2.0M token", "9.0M token"}));
    EXPECT_EQ(claudeBlock->findChild<QLabel*>("trust")->text(), quotaTrustLabel(QuotaTrust::live));
    const QWidget* cursorBlock = view.findChild<QWidget*>("load-cursor");
    ASSERT_NE(cursorBlock, nullptr);
    const auto* blocks = qobject_cast<QVBoxLayout*>(cursorBlock->parentWidget()->layout());
    ASSERT_NE(blocks, nullptr);
    EXPECT_EQ(blocks->indexOf(const_cast<QWidget*>(cursorBlock)), 0) << "in the order of the loads";
    EXPECT_EQ(blocks->indexOf(claudeBlock.data()), 1);

    // No events run before the lookup, so the dropped block must be out of the view's children
    // when setLoads() returns; a block merely waiting for deleteLater() would still be found.
    view.setLoads({cursor});
    EXPECT_EQ(view.findChild<QWidget*>("load-claude"), nullptr);
    EXPECT_EQ(view.findChild<QWidget*>("load-cursor"), cursorBlock);
}
