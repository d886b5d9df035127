#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>

#include <QPropertyAnimation>
#include <QScrollBar>
#include "ui/BubbleText.h"

#include "panel/ChatBubble.h"
#include "panel/ChatTimelineView.h"
#include "store/ChatTimeline.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

QList<ChatMessage> conversation(int count) {
    QList<ChatMessage> list;
    for (int i = 0; i < count; ++i) {
        list << ChatMessage::of(i % 2 == 0 ? ChatMessage::Role::user : ChatMessage::Role::pet,
                                QString("第 %1 条：").arg(i) + QString("写代码").repeated(12));
    }
    return list;
}

class ChatTimelineViewTest : public ::testing::Test {
protected:
    void show(ChatTimelineView& view) {
        view.resize(312, 300);
        view.show();
        settle();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }
    static int scroll(const ChatTimelineView& view) { return view.verticalScrollBar()->value(); }
    static int bottom(const ChatTimelineView& view) { return view.verticalScrollBar()->maximum(); }

    test::TempHome home;
    ChatTimeline model;
};

}  // namespace

TEST_F(ChatTimelineViewTest, EmptyChatShowsOnlyTheHint) {
    ChatTimelineView view(&model);
    show(view);
    EXPECT_TRUE(view.hint()->isVisible());
    EXPECT_EQ(view.hint()->text(), "跟它说点什么吧，它会一直陪着你写代码。");
    EXPECT_TRUE(view.bubbles().isEmpty());

    model.append(ChatMessage::of(ChatMessage::Role::user, "在吗"));
    EXPECT_FALSE(view.hint()->isVisible());
    ASSERT_EQ(view.bubbles().size(), 1);
    model.setMessages({});
    EXPECT_TRUE(view.hint()->isVisible());
}

TEST_F(ChatTimelineViewTest, BubblesFollowTheRowsAndAnEmptyReplyShowsAnEllipsis) {
    ChatTimelineView view(&model);
    show(view);
    model.append(ChatMessage::of(ChatMessage::Role::user, "<i>你好</i>"));
    const ChatMessage reply = ChatMessage::of(ChatMessage::Role::pet, "");
    model.append(reply);
    ASSERT_EQ(view.bubbles().size(), 2);
    EXPECT_EQ(view.bubbles()[0]->role(), ChatMessage::Role::user);
    EXPECT_EQ(view.bubbles()[0]->textView()->text(), "<i>你好</i>");
    EXPECT_EQ(view.bubbles()[1]->textView()->text(), "…");
    ASSERT_TRUE(model.appendToken(reply.id, "嗨"));
    EXPECT_EQ(view.bubbles()[1]->textView()->text(), "嗨");
}

TEST_F(ChatTimelineViewTest, FirstShowingDoesNotScroll) {
    model.setMessages(conversation(20));
    ChatTimelineView view(&model);
    show(view);
    ASSERT_GT(bottom(view), 0);
    EXPECT_EQ(scroll(view), 0);
    EXPECT_FALSE(view.isScrollAnimating());
}

TEST_F(ChatTimelineViewTest, NewMessageScrollsAnimatedToTheBottom) {
    model.setMessages(conversation(20));
    ChatTimelineView view(&model);
    show(view);
    model.append(ChatMessage::of(ChatMessage::Role::user, "再来一条"));
    EXPECT_TRUE(view.isScrollAnimating());
    EXPECT_LT(scroll(view), bottom(view));  // on its way, not there at once
    // Jump the animation to its end instead of waiting for it.
    auto* animation = view.findChild<QPropertyAnimation*>();
    ASSERT_NE(animation, nullptr);
    animation->setCurrentTime(animation->duration());
    EXPECT_FALSE(view.isScrollAnimating());
    EXPECT_EQ(scroll(view), bottom(view));
}

TEST_F(ChatTimelineViewTest, GrowingLastMessageScrollsAtOnceAndEarlierChangesDoNot) {
    QList<ChatMessage> list = conversation(20);
    const ChatMessage reply = ChatMessage::of(ChatMessage::Role::pet, "");
    list << reply;
    model.setMessages(list);
    ChatTimelineView view(&model);
    show(view);
    ASSERT_EQ(scroll(view), 0);

    // A token for an earlier message: it grows, nothing scrolls.
    ASSERT_TRUE(model.appendToken(list[3].id, QString("多").repeated(40)));
    EXPECT_EQ(scroll(view), 0);
    EXPECT_FALSE(view.isScrollAnimating());

    // Tokens of the streaming reply: straight to the bottom, every time, also when it grows a line.
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(model.appendToken(reply.id, "嗯嗯嗯"));
        EXPECT_FALSE(view.isScrollAnimating());
        EXPECT_EQ(scroll(view), bottom(view)) << i;
    }
    EXPECT_GT(view.bubbles().last()->height(), view.bubbles()[1]->height());
}
