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
#include "support/TextMoves.h"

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

// Counts how often a view reads a message's whole text.
class CountingTimeline : public ChatTimeline {
public:
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole || role == textRole) {
            ++textReads;
        }
        return ChatTimeline::data(index, role);
    }
    mutable int textReads = 0;
};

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
    // A conversation of `count` messages and a pet reply that has not begun yet, which it returns.
    ChatMessage chatEndingInAReply(int count) {
        const ChatMessage reply = ChatMessage::of(ChatMessage::Role::pet, "");
        model.setMessages(conversation(count) << reply);
        return reply;
    }
    static int scroll(const ChatTimelineView& view) { return view.verticalScrollBar()->value(); }
    static int bottom(const ChatTimelineView& view) { return view.verticalScrollBar()->maximum(); }

    test::TempHome home;
    CountingTimeline model;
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
    const ChatMessage reply = chatEndingInAReply(20);
    const QList<ChatMessage> list = model.messages();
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

// A reply far longer than a bubble shows streams in: each piece is added where it is, neither the message nor
// the bubble reads or copies the whole text again, and the bubble shows the start of the text with the cut
// said, as it does for the same text given at once.
TEST_F(ChatTimelineViewTest, ALongReplyStreamsInPlaceAndItsBubbleShowsItsStart) {
    const ChatMessage reply = chatEndingInAReply(4);
    ChatTimelineView view(&model);
    show(view);
    model.textReads = 0;

    const QString pieces[] = {"嗯", "，", "这段", "代码", "看起来", " ok ", "function", "\n", "我们可以"};
    QString expected;
    test::TextMoves moves;
    int count = 0;
    for (; expected.size() <= BubbleText::kShownChars + 2000; ++count) {
        const QString& piece = pieces[count % std::size(pieces)];
        expected += piece;
        ASSERT_TRUE(model.appendToken(reply.id, piece));
        moves.see(model.messages().last().text);
    }
    ChatBubble* bubble = view.bubbles().last();
    EXPECT_EQ(model.messages().last().text, expected);
    EXPECT_EQ(bubble->text(), expected);
    EXPECT_EQ(bubble->textView()->text(), ChatBubble::shownText(expected));
    EXPECT_EQ(model.textReads, 0) << "the whole text read again for pieces";
    EXPECT_LT(moves.count(), count / 50) << "the message copied whole for pieces";
    EXPECT_EQ(scroll(view), bottom(view));

    ChatBubble whole(ChatMessage::Role::pet, expected);
    EXPECT_EQ(bubble->heightForWidth(bubble->width()), whole.heightForWidth(bubble->width()));

    // A text changed other than at its end still reaches the bubble whole.
    ASSERT_TRUE(model.setText(reply.id, "服务不可用"));
    EXPECT_EQ(bubble->textView()->text(), "服务不可用");
}
