/*
 * Checks the monitor tab against a real store: which attention items reach its card, when it
 * redraws, and when it asks for a sync and a rescan. Tests change the store's monitor state and
 * read the widgets, or click and then wait for the cloud's sync count and the change signals.
 * Tests about appearance host the tab in a PetView, since switching tabs and closing the panel are
 * what hide and show it. Sync and rescan finish later, so their results are awaited, not read at
 * once.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>

#include "core/SettingKeys.h"
#include "panel/AttentionNowView.h"
#include "panel/MonitorTab.h"
#include "panel/PanelTabBar.h"
#include "panel/PetView.h"
#include "panel/SourceLoadsView.h"
#include "support/Await.h"
#include "support/ScopedEnv.h"
#include "support/StoreFixture.h"
#include "ui/ClampedLabel.h"

using namespace orvik;

namespace {

// The id comes from the kind, so two items of one kind share an id.
AttentionItem item(AttentionKind kind) {
    AttentionItem out;
    out.id = attentionKindRaw(kind);
    out.kind = kind;
    return out;
}

// Keeps the order, so a comparison of kinds also checks that filtering did not reorder the items.
QList<AttentionKind> kinds(const QList<AttentionItem>& items) {
    QList<AttentionKind> out;
    for (const AttentionItem& i : items) {
        out << i.kind;
    }
    return out;
}

// A store whose machine has Claude Code: a rescan finds it, a usage capture also publishes usage.
class MonitorTabTest : public test::StoreFixture {
protected:
    MonitorTabTest() {
        quietDesktop();
        // The session file can be empty; that it exists is enough for a rescan to find the agent.
        home.write(".claude/projects/p/session.jsonl", "");
    }

    // The store after its first sync, which its sync loop makes at once.
    PetStore& readyStore() {
        // Waiting here takes the first sync out of the way, so tests that use this store start
        // from a count of 1.
        PetStore& s = makeStore(nullptr);
        EXPECT_TRUE(test::spinUntil([&] { return cloud.count("/api/sync") == 1; }));
        return s;
    }

    // Waits for one rescan to publish the agents it found; whether a usage capture came with it shows in
    // `usage`.
    static bool rescanned(QSignalSpy& sources) {
        // Signals already in the spy satisfy this at once, so clear it before waiting for another
        // rescan.
        return test::spinUntil([&] { return sources.count() > 0; });
    }

    // These keep the surrounding environment from choosing the starting tab, so a PetView opens on
    // chat.
    test::ScopedEnv drawer{"ORVIK_DRAWER", std::nullopt};
    test::ScopedEnv showPanel{"ORVIK_SHOW_PANEL", std::nullopt};
};

}  // namespace

TEST(MonitorTabNowCard, OnlyWhileSomethingAsksForTheUserWithoutRunningAndGaps) {
    using K = AttentionKind;
    // Running and gap items are dropped and the rest keep their order. Calm alone does not bring
    // up the card, but it stays in the list beside agentDone. A card with nothing to show is
    // nullopt, not an empty list.
    const struct {
        QList<K> items;
        std::optional<QList<K>> shown;
    } cases[] = {
        {{}, std::nullopt},
        {{K::running, K::calm}, std::nullopt},
        {{K::connectorGap, K::running, K::calm}, std::nullopt},
        {{K::calm, K::agentDone, K::running}, QList<K>{K::calm, K::agentDone}},
        {{K::needsConfirm, K::connectorGap, K::quotaPressure}, QList<K>{K::needsConfirm, K::quotaPressure}},
        {{K::running, K::quotaPressure}, QList<K>{K::quotaPressure}},
    };
    for (const auto& c : cases) {
        QList<AttentionItem> items;
        for (const K kind : c.items) {
            items << item(kind);
        }
        const auto shown = MonitorTab::nowItems(items);
        // Both sides must agree before the optionals below are dereferenced.
        ASSERT_EQ(shown.has_value(), c.shown.has_value()) << c.items.size();
        if (shown) {
            EXPECT_EQ(kinds(*shown), *c.shown);
        }
    }
}

TEST_F(MonitorTabTest, CardsFollowTheStore) {
    PetStore& s = makeStore(nullptr);
    MonitorTab tab(s);
    tab.show();
    s.monitor().setAttentionItems({item(AttentionKind::running)});
    EXPECT_TRUE(tab.nowCard()->isHidden());
    s.monitor().setAttentionHeadline("Claude Code 等你拍板");
    s.monitor().setAttentionExplain("它想运行一条命令。");
    s.monitor().setAttentionItems({item(AttentionKind::needsConfirm), item(AttentionKind::running)});
    EXPECT_FALSE(tab.nowCard()->isHidden());
    EXPECT_EQ(tab.nowCard()->headline()->fullText(), "Claude Code 等你拍板");
    EXPECT_EQ(tab.nowCard()->explain()->fullText(), "它想运行一条命令。");
    // The running item was filtered out, so the accent is that of needsConfirm alone.
    EXPECT_EQ(tab.nowCard()->shownAccent(), AttentionNowView::accent({item(AttentionKind::needsConfirm)}));

    SourceLoad codex{"codex", "Codex", 40, 10, QuotaTrust::live, 1000, 5000};
    s.monitor().setSourceLoads({codex});
    EXPECT_EQ(tab.loads()->loads(), QList<SourceLoad>{codex});
}

// Off screen, on another tab or with the panel closed, the tab draws nothing however often the store changes;
// it shows the store as it is when it comes back.
TEST_F(MonitorTabTest, AHiddenTabDrawsNothingUntilItIsShown) {
    PetStore& s = makeStore(nullptr);
    PetView view(s);
    view.show();  // on the chat tab
    MonitorTab& tab = *view.monitorTab();
    ASSERT_FALSE(tab.isVisible());
    const SourceLoad codex{"codex", "Codex", 40, 10, QuotaTrust::live, 1000, 5000};
    for (int i = 0; i < 3; ++i) {
        s.monitor().setSourceLoads({codex});
        s.monitor().setAttentionHeadline("Claude Code 等你拍板");
        s.monitor().setAttentionItems({item(AttentionKind::needsConfirm)});
    }
    EXPECT_TRUE(tab.loads()->loads().isEmpty());
    // Not even the row's widget has been built, so the hidden tab did no layout work for it.
    EXPECT_EQ(tab.loads()->findChild<QWidget*>("load-codex"), nullptr);
    EXPECT_NE(tab.nowCard()->headline()->fullText(), "Claude Code 等你拍板");

    // Its appearance also rescans the agents, which may re-rank before this looks: the tab shows the store.
    const auto showsTheStore = [&] {
        const bool asks = MonitorTab::nowItems(s.monitor().attentionItems()).has_value();
        // With nothing asking, the card has to be hidden and its headline does not matter;
        // otherwise the headline has to match the store's.
        return tab.loads()->loads() == s.monitor().sourceLoads() && tab.nowCard()->isHidden() == !asks &&
               (!asks || tab.nowCard()->headline()->fullText() == s.monitor().attentionHeadline());
    };
    view.tabBar()->button(MainPanelTab::monitor)->click();
    EXPECT_TRUE(showsTheStore());

    // The panel closes: what changes meanwhile shows when it opens again.
    view.hide();
    const SourceLoad later{"codex", "Codex", 55, 10, QuotaTrust::live, 1000, 5000};
    // Taken from the tab, not from codex, because the rescan may have replaced the loads by now.
    const QList<SourceLoad> shownBefore = tab.loads()->loads();
    s.monitor().setSourceLoads({later});
    s.monitor().setAttentionHeadline("Codex 用完了");
    s.monitor().setAttentionItems({item(AttentionKind::quotaPressure)});
    EXPECT_EQ(tab.loads()->loads(), shownBefore);
    EXPECT_NE(tab.nowCard()->headline()->fullText(), "Codex 用完了");
    view.show();
    EXPECT_TRUE(showsTheStore());
}

TEST_F(MonitorTabTest, RefreshSyncsAndRescansWithACaptureOnlyWhenTheUsageSettingIsOn) {
    PetStore& s = readyStore();
    // The tab is not shown here, so the button is what starts the work, not an appearance.
    MonitorTab tab(s);
    for (const bool capture : {false, true}) {
        SettingKeys::captureUsage.write(capture);
        // Read afresh in each pass, so the expected count is one more than before this click.
        const int syncs = cloud.count("/api/sync");
        QSignalSpy sources(&s.monitor(), &MonitorState::sourcesChanged);
        QSignalSpy usage(&s.monitor(), &MonitorState::usageChanged);
        tab.refreshButton()->click();
        ASSERT_TRUE(rescanned(sources)) << capture;
        EXPECT_TRUE(test::spinUntil([&] { return cloud.count("/api/sync") == syncs + 1; })) << capture;
        EXPECT_EQ(usage.count() > 0, capture);
    }
}

TEST_F(MonitorTabTest, EachAppearanceSyncsAndRescansOnce) {
    PetStore& s = readyStore();
    // With the setting off an appearance makes no usage capture, which the zero usage count below
    // relies on.
    SettingKeys::captureUsage.write(false);
    PetView view(s);
    QSignalSpy sources(&s.monitor(), &MonitorState::sourcesChanged);
    QSignalSpy usage(&s.monitor(), &MonitorState::usageChanged);
    view.show();  // opens on the chat tab: nothing
    // Gives a sync or rescan that should not have started the chance to show up before the counts
    // are read.
    test::settle();
    EXPECT_EQ(sources.count(), 0);
    EXPECT_EQ(cloud.count("/api/sync"), 1);

    for (int appearance = 1; appearance <= 2; ++appearance) {
        view.tabBar()->button(MainPanelTab::monitor)->click();
        ASSERT_TRUE(rescanned(sources)) << appearance;
        ASSERT_TRUE(test::spinUntil([&] { return cloud.count("/api/sync") == 1 + appearance; }));
        // The count has already reached its target; this lets a second sync or rescan surface
        // before the exact checks.
        test::settle();
        EXPECT_EQ(cloud.count("/api/sync"), 1 + appearance);
        EXPECT_EQ(sources.count(), 1);
        EXPECT_EQ(usage.count(), 0);  // a plain rescan
        sources.clear();
        // Leaving the monitor tab makes the next click on it a new appearance.
        view.tabBar()->button(MainPanelTab::pet)->click();
    }

    // The panel closes and opens again on the monitor tab.
    view.tabBar()->button(MainPanelTab::monitor)->click();
    ASSERT_TRUE(rescanned(sources));
    sources.clear();
    view.hide();
    view.show();
    ASSERT_TRUE(rescanned(sources));
    // One sync from readyStore, two from the loop, one from choosing the tab again and one from
    // reopening the panel make five.
    EXPECT_TRUE(test::spinUntil([&] { return cloud.count("/api/sync") == 5; }));
}
