/*
 * Drives the chat tab through its field and button and checks what reaches the store and what
 * stays in the draft. Return or a click hands the text over, and the tab empties the field when
 * the text was taken or was blank. One test sets the chat state directly and another replaces the
 * sender; the rest run turns against the fixture's cloud and wait for thinking to end.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "panel/ChatTab.h"
#include "panel/ChatTimelineView.h"
#include "support/Await.h"
#include "support/StoreFixture.h"

using namespace orvik;

namespace {

class ChatTabTest : public test::StoreFixture {
protected:
    ChatTabTest() { quietDesktop(); }

    // Types into the field and presses Return, as the user does.
    static void typeAndReturn(ChatTab& tab, const QString& text) {
        tab.input()->setText(text);
        // The key event is delivered before keyClick returns, so callers can check the draft and
        // the store right after.
        QTest::keyClick(tab.input(), Qt::Key_Return);
    }
};

}  // namespace

TEST_F(ChatTabTest, UsedUpAllowanceShowsTheBannerAndDisablesTheRowThinkingOnlyTheButton) {
    PetStore& s = makeStore(nullptr);
    ChatTab tab(s);
    // A child widget counts as visible only while its window is shown, so the banner checks below
    // depend on this.
    tab.show();
    // A running turn locks just the button, so the user can go on typing. A used-up allowance
    // locks both and shows the banner, thinking or not. An offline server locks nothing.
    const struct {
        ChatHealth health;
        bool thinking;
        bool banner, field, button;
    } cases[] = {
        {ChatHealth::ready, false, false, true, true},
        {ChatHealth::quotaExceeded, false, true, false, false},
        {ChatHealth::quotaExceeded, true, true, false, false},
        {ChatHealth::sending, true, false, true, false},
        {ChatHealth::serverOffline, false, false, true, true},
    };
    for (const auto& c : cases) {
        s.chat().setThinking(c.thinking);
        s.chat().setChatHealth(c.health);
        const std::string what = wording(c.health).toStdString() + (c.thinking ? " thinking" : "");
        EXPECT_EQ(tab.quotaBanner()->isVisible(), c.banner) << what;
        EXPECT_EQ(tab.input()->isEnabled(), c.field) << what;
        EXPECT_EQ(tab.sendButton()->isEnabled(), c.button) << what;
    }
    EXPECT_EQ(tab.quotaBanner()->text(), "今日对话额度已用完");
}

TEST_F(ChatTabTest, TextGoesToTheStoreAsTypedAndLeavesTheFieldOnlyWhenTaken) {
    PetStore& s = makeStore(nullptr);
    ChatTab tab(s);
    tab.show();
    QStringList handed;
    // Captured by reference below, so flipping it changes the sender's answer for later sends.
    bool takes = true;
    tab.setSenderForTesting([&](const QString& text) {
        handed << text;
        return takes;
    });
    typeAndReturn(tab, "  早  ");
    EXPECT_EQ(handed, QStringList{"  早  "});
    EXPECT_TRUE(tab.draft().isEmpty());

    // A turn is running: the store drops the text, the field keeps it for the next try.
    takes = false;
    typeAndReturn(tab, "还在吗");
    EXPECT_EQ(tab.draft(), "还在吗");
    // Blanks go whatever the store says; an empty field sends them on as they are.
    typeAndReturn(tab, " \t ");
    // takes is still false here, yet the field empties, and the list below shows that the blanks
    // were handed over unchanged.
    EXPECT_TRUE(tab.draft().isEmpty());
    EXPECT_EQ(handed, (QStringList{"  早  ", "还在吗", " \t "}));
}

TEST_F(ChatTabTest, ReturnDuringATurnKeepsTheTextAfterItSendsAndClears) {
    PetStore& s = makeStore(nullptr);
    cloud.chatPieces = {"你", "好"};
    ChatTab tab(s);
    tab.show();
    typeAndReturn(tab, "  第一句  ");
    EXPECT_TRUE(tab.draft().isEmpty());
    ASSERT_TRUE(s.chat().thinking());
    EXPECT_EQ(s.chat().messages().first().text, "第一句");

    typeAndReturn(tab, "第二句");
    EXPECT_EQ(tab.draft(), "第二句");
    // Still the first pair, the user's line and the pet's reply: the second text added nothing
    // while the turn ran.
    EXPECT_EQ(s.chat().messages().size(), 2);

    ASSERT_TRUE(test::spinUntil([&] { return !s.chat().thinking(); }));
    EXPECT_EQ(s.chat().messages()[1].text, "你好");
    QTest::keyClick(tab.input(), Qt::Key_Return);
    EXPECT_TRUE(tab.draft().isEmpty());
    ASSERT_EQ(s.chat().messages().size(), 4);
    EXPECT_EQ(s.chat().messages()[2].text, "第二句");
    test::spinUntil([&] { return !s.chat().thinking(); });
}

TEST_F(ChatTabTest, TheSendButtonSendsAndThePlaceholderNamesThePet) {
    PetStore& s = makeStore(nullptr);
    ChatTab tab(s);
    tab.show();
    // The tab already exists, so its placeholder has to follow a later change of persona.
    s.companion().setPersona(OrvikPersona{"custom-a", "团子", 2, "", std::nullopt});
    EXPECT_EQ(tab.input()->placeholderText(), "跟团子说点什么…");
    tab.input()->setText("在吗");
    tab.sendButton()->click();
    EXPECT_TRUE(tab.draft().isEmpty());
    ASSERT_FALSE(s.chat().messages().isEmpty());
    EXPECT_EQ(s.chat().messages().first().text, "在吗");
    test::spinUntil([&] { return !s.chat().thinking(); });
}
