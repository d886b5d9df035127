/*
 * Builds the whole PetView on a store and checks what its parts do together: the tab bar and
 * stack, the approval card that stands outside the tabs, and the header. Input comes in as store
 * calls, setting writes, tab clicks and environment variables, and the effect is read back from
 * the child widgets. Widgets are often looked up before a change and read again after it, which
 * also proves that they survived it. Checks of isVisible() need view.show() first, because a child
 * of a hidden window never counts as visible.
 */
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>

#include "core/OrvikTheme.h"
#include "core/SettingKeys.h"
#include "panel/ApprovalCard.h"
#include "panel/ChatBubble.h"
#include "panel/ChatTab.h"
#include "panel/ChatTimelineView.h"
#include "panel/MonitorTab.h"
#include "panel/PanelHeader.h"
#include "panel/PanelTabBar.h"
#include "panel/PersonaAvatar.h"
#include "panel/PersonaBar.h"
#include "panel/PetProfileCard.h"
#include "panel/PetTab.h"
#include "panel/PetView.h"
#include "panel/SourceLoadsView.h"
#include "support/ScopedEnv.h"
#include "support/StoreFixture.h"
#include "ui/BubbleText.h"

using namespace orvik;

namespace {

// Gives both variables no value for the length of each test, so the shell that runs the tests
// cannot pick the tab. A test that wants a value lays its own ScopedEnv on top; as a local it is
// destroyed before these members, so the values are put back in the right order.
class PetViewTest : public test::StoreFixture {
protected:
    PetViewTest() : drawer("ORVIK_DRAWER", std::nullopt), showPanel("ORVIK_SHOW_PANEL", std::nullopt) {}
    test::ScopedEnv drawer;
    test::ScopedEnv showPanel;
};

}  // namespace

TEST(PetViewHeight, ScreenLessOneHundredTwentyAtMost580) {
    // 600 - 120 = 480 and 699 - 120 = 579 shrink the panel; from 700 on the cap of 580 holds. With
    // no screen known the cap is used as it is.
    const std::pair<std::optional<int>, int> cases[] = {
        {std::nullopt, 580}, {600, 480}, {699, 579}, {700, 580}, {1200, 580},
    };
    for (const auto& [screen, height] : cases) {
        EXPECT_EQ(PetView::panelHeight(screen), height) << screen.value_or(-1);
    }
}

TEST_F(PetViewTest, OpensOnTheTabTheEnvironmentAsksFor) {
    PetStore& s = makeStore(nullptr);
    // Set before the view is built, since nothing later in the test selects a tab.
    test::ScopedEnv pet("ORVIK_SHOW_PANEL", "pet");
    PetView view(s);
    EXPECT_EQ(view.tab(), MainPanelTab::pet);
    EXPECT_TRUE(view.tabBar()->button(MainPanelTab::pet)->isSelected());
    EXPECT_EQ(view.findChild<QStackedWidget*>()->currentWidget(), reinterpret_cast<QWidget*>(view.petTab()));
    EXPECT_EQ(view.width(), PetView::kWidth);
}

TEST_F(PetViewTest, ApprovalCardStandsOnEveryTabWhileARequestWaits) {
    PetStore& s = makeStore(nullptr);
    PetView view(s);
    view.show();
    EXPECT_TRUE(view.approvalCard()->isHidden());
    // Goes straight to the monitor and past the hook signals, so this test is about the card's
    // place only; the queue has its own test below.
    s.monitor().setPendingApproval(PermRequest{"aaaaaaaaaaaa", "Bash", "make"});
    for (const MainPanelTab tab : MainPanelTabs::all()) {
        view.tabBar()->button(tab)->click();
        EXPECT_EQ(view.tab(), tab);
        EXPECT_TRUE(view.approvalCard()->isVisible());
        EXPECT_EQ(view.approvalCard()->shown()->id, "aaaaaaaaaaaa");
    }
    s.monitor().setPendingApproval(std::nullopt);
    EXPECT_TRUE(view.approvalCard()->isHidden());
}

// The panel's card follows the store's queue: the oldest request first, the next one once it is answered.
TEST_F(PetViewTest, TheCardFollowsTheQueueOldestFirst) {
    PetStore& s = makeStore(nullptr);
    PetView view(s);
    for (const char* id : {"aaaaaaaaaaaa", "bbbbbbbbbbbb", "cccccccccccc"}) {
        // Each request arrives in a batch of its own, so the order of arrival is the order of
        // these calls.
        s.handleHookSignals({QJsonObject{{"kind", "perm"}, {"id", id}, {"tool", "Bash"}, {"summary", id}}});
    }
    ApprovalCard* card = view.approvalCard();
    ASSERT_TRUE(card->shown());
    EXPECT_EQ(card->shown()->id, "aaaaaaaaaaaa");
    // The label counts the requests behind the one on show: three came in, so it says 2, and 1
    // after the first answer.
    EXPECT_TRUE(card->findChild<QLabel*>("approvalQueue")->text().contains("2"));
    // The next request must already be on the card when answer() returns; no events are run in
    // between.
    card->answer(true);
    ASSERT_TRUE(card->shown());
    EXPECT_EQ(card->shown()->id, "bbbbbbbbbbbb");
    EXPECT_TRUE(card->findChild<QLabel*>("approvalQueue")->text().contains("1"));
}

TEST_F(PetViewTest, TabButtonsShareTheWidthEqually) {
    PetStore& s = makeStore(nullptr);
    PetView view(s);
    view.show();
    settle();
    const int chat = view.tabBar()->button(MainPanelTab::chat)->width();
    // A pixel of difference is allowed, because a width that does not divide by three leaves a
    // remainder.
    EXPECT_LE(std::abs(view.tabBar()->button(MainPanelTab::monitor)->width() - chat), 1);
    EXPECT_LE(std::abs(view.tabBar()->button(MainPanelTab::pet)->width() - chat), 1);
}

TEST_F(PetViewTest, FontScaleOrThemeChangeRestylesInPlace) {
    PetStore& s = makeStore(nullptr);
    QList<ChatMessage> chat;
    // Enough text to make the timeline scroll: a scroll bar clamps setValue() to its range, so a
    // short chat would never reach the 100 set below.
    for (int i = 0; i < 30; ++i) {
        ChatMessage m;
        m.text = QString("消息 %1 ").arg(i).repeated(6);
        chat << m;
    }
    s.chat().setMessages(chat);
    PetView view(s);
    view.show();
    settle();
    ChatTimelineView* timeline = view.chatTab()->timeline();
    timeline->verticalScrollBar()->setValue(100);
    // The chat tab is in the background when the settings change, so its bubbles must be restyled
    // while hidden, and the panel must not jump back to another tab.
    view.tabBar()->button(MainPanelTab::monitor)->click();
    QLabel* name = view.header()->findChild<QLabel*>("petName");
    const int before = name->font().pixelSize();
    ASSERT_FALSE(timeline->bubbles().isEmpty());
    const int bubbleBefore = timeline->bubbles().first()->textView()->textFont().pixelSize();
    const QToolButton* personas = view.petTab()->personaBar()->menuButton();
    const int personasBefore = personas->font().pixelSize();

    // The checks follow with no settle(), so the new sizes must be in place when the write
    // returns.
    SettingKeys::fontScale.write(1.4);
    EXPECT_GT(name->font().pixelSize(), before);
    // The persona drop-down's list, a window of its own, grows with its box.
    EXPECT_GT(personas->font().pixelSize(), personasBefore);
    EXPECT_EQ(personas->menu()->font().pixelSize(), personas->font().pixelSize());
    EXPECT_GT(timeline->bubbles().first()->textView()->textFont().pixelSize(), bubbleBefore);
    EXPECT_EQ(view.tab(), MainPanelTab::monitor);
    EXPECT_EQ(timeline->bubbles().size(), 30);  // the same bubbles, not new ones
    // Larger bubbles make the timeline taller, but the scroll position must not move.
    EXPECT_EQ(timeline->verticalScrollBar()->value(), 100);

    SettingKeys::themeColor.write("pink");
    const QLabel* mood = view.header()->findChild<QLabel*>("moodCaption");
    // The expected colour is taken from the preset list by index, so "pink" has to stay at index
    // 3.
    EXPECT_EQ(mood->palette().color(QPalette::WindowText),
              PanelStyle::resolve(OrvikTheme::presets()[3].color(), view));
    EXPECT_EQ(view.tab(), MainPanelTab::monitor);
}

// Cards that build their rows from the store build them again as they re-style; the panel walks on safely.
TEST_F(PetViewTest, RestylingCardsThatRebuildTheirRows) {
    PetStore& s = makeStore(nullptr);
    PetProfile profile;
    // One tone and one extra note make the two summary rows counted at the end.
    profile.tone = "傲娇";
    profile.extraNotes = {"怕冷"};
    s.companion().setProfile(profile);
    s.monitor().setSourceLoads({SourceLoad{"codex", "Codex", 40, 10, QuotaTrust::live, 1000, 5000}});
    PetView view(s);
    view.show();
    settle();
    const QLabel* tokens = view.monitorTab()->loads()->findChild<QLabel*>("tokens");
    ASSERT_NE(tokens, nullptr);
    const int before = tokens->font().pixelSize();
    SettingKeys::fontScale.write(1.4);
    settle();
    // Looked up again because the rows may have been rebuilt; the pointer from before the change
    // must not be used any more.
    tokens = view.monitorTab()->loads()->findChild<QLabel*>("tokens");
    ASSERT_NE(tokens, nullptr);
    EXPECT_GT(tokens->font().pixelSize(), before);
    // Still two rows: a rebuild that added to the old rows instead of replacing them would show
    // four.
    EXPECT_EQ(view.petTab()->profileCard()->summaryRows().size(), 2);
}

TEST_F(PetViewTest, NoFrameTimerRunsWhileThePanelIsHidden) {
    PetStore& s = makeStore(nullptr);
    // The baseline is taken after the store exists, so timers it may run are not blamed on the
    // panel.
    const int idle = clock.activeTimers();
    PetView view(s);
    EXPECT_EQ(clock.activeTimers(), idle);
    view.show();
    ASSERT_NE(view.header()->avatar(), nullptr);
    EXPECT_TRUE(view.header()->avatar()->isTicking());
    EXPECT_GT(clock.activeTimers(), idle);
    view.hide();
    EXPECT_FALSE(view.header()->avatar()->isTicking());
    EXPECT_EQ(clock.activeTimers(), idle);
}

TEST_F(PetViewTest, GearIsPassedOn) {
    PetStore& s = makeStore(nullptr);
    PetView view(s);
    QSignalSpy asked(&view, &PetView::settingsRequested);
    // Emitted on the header itself, so only the forwarding is tested and not the click on the
    // button. One signal in must give exactly one out.
    emit view.header()->settingsRequested();
    EXPECT_EQ(asked.count(), 1);
}
