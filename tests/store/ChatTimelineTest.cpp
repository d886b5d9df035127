/*
 * Holds ChatTimeline to the signals a list view depends on. Messages are appended first, then
 * edited by id through appendToken() or setText(), and signal spies show which rows were reported
 * as changed. An edit must touch one row without a reset, an unknown id must change nothing, and
 * replacing the whole list must reset exactly once.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "store/ChatTimeline.h"

using namespace orvik;

TEST(ChatTimeline, StreamedTokensChangeOnlyTheirRowAndNeverReset) {
    ChatTimeline timeline;
    timeline.append(ChatMessage::of(ChatMessage::Role::user, "讲个笑话"));
    const ChatMessage reply = ChatMessage::of(ChatMessage::Role::pet, QString());
    timeline.append(reply);
    timeline.append(ChatMessage::of(ChatMessage::Role::user, "还在吗"));  // the reply is not the last row

    // The spies attach after the three appends, so the zero count of inserted rows below speaks
    // for the token loop alone.
    QSignalSpy changed(&timeline, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&timeline, &QAbstractItemModel::modelReset);
    QSignalSpy aboutToReset(&timeline, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy inserted(&timeline, &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(timeline.appendToken(reply.id, QString::number(i % 10)));
    }
    ASSERT_EQ(changed.count(), 1000);
    for (const QList<QVariant>& args : changed) {
        // The first two arguments of dataChanged are the top-left and bottom-right index; both
        // must be row 1, or neighbouring rows would be reported as changed too.
        const auto from = args.at(0).value<QModelIndex>();
        const auto to = args.at(1).value<QModelIndex>();
        ASSERT_EQ(from.row(), 1);
        ASSERT_EQ(to.row(), 1);
    }
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(aboutToReset.count(), 0);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(timeline.rowCount(), 3);
    // Each token is one digit, i % 10, so 1000 of them on an empty reply give 1000 characters
    // starting 0123456789.
    EXPECT_EQ(timeline.messages().at(1).text.size(), 1000);
    EXPECT_TRUE(timeline.messages().at(1).text.startsWith("0123456789"));
    EXPECT_EQ(timeline.messages().at(0).text, "讲个笑话");
    EXPECT_EQ(timeline.messages().at(2).text, "还在吗");
}

TEST(ChatTimeline, RowsAndRolesAsViewsReadThem) {
    ChatTimeline timeline;
    QSignalSpy inserted(&timeline, &QAbstractItemModel::rowsInserted);
    const ChatMessage user = ChatMessage::of(ChatMessage::Role::user, "你好");
    timeline.append(user);
    timeline.append(ChatMessage::of(ChatMessage::Role::pet, "在"));
    ASSERT_EQ(inserted.count(), 2);
    // rowsInserted carries parent, first and last, so this reads the first row of the second
    // append.
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 1);

    const QModelIndex first = timeline.index(0);
    EXPECT_EQ(timeline.data(first).toString(), "你好");
    EXPECT_EQ(timeline.data(first, ChatTimeline::roleRole).toString(), "user");
    EXPECT_EQ(timeline.data(timeline.index(1), ChatTimeline::roleRole).toString(), "pet");
    EXPECT_EQ(timeline.data(first, ChatTimeline::idRole).toString(), user.id.toString(QUuid::WithoutBraces));
    // With two rows, row 5 is out of range and must read as an invalid QVariant.
    EXPECT_FALSE(timeline.data(timeline.index(5)).isValid());

    // A token for a message that is not there changes nothing.
    QSignalSpy changed(&timeline, &QAbstractItemModel::dataChanged);
    EXPECT_FALSE(timeline.appendToken(QUuid::createUuid(), "x"));
    EXPECT_EQ(changed.count(), 0);

    // Replacing the chat is one reset.
    QSignalSpy resets(&timeline, &QAbstractItemModel::modelReset);
    timeline.setMessages({});
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(timeline.rowCount(), 0);
}

TEST(ChatTimeline, TextByIdIsReadAndReplacedInItsRowOnly) {
    ChatTimeline timeline;
    const ChatMessage reply = ChatMessage::of(ChatMessage::Role::pet, "半句");
    timeline.append(reply);
    timeline.append(ChatMessage::of(ChatMessage::Role::user, "嗯"));

    QSignalSpy changed(&timeline, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(timeline.setText(reply.id, "服务不可用"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 0);
    EXPECT_EQ(timeline.text(reply.id), "服务不可用");
    EXPECT_EQ(timeline.messages().at(1).text, "嗯");

    const QUuid gone = QUuid::createUuid();
    EXPECT_FALSE(timeline.setText(gone, "x"));
    // nullopt tells a missing message apart from one whose text is empty.
    EXPECT_EQ(timeline.text(gone), std::nullopt);
    // Still the single signal of the successful setText() above.
    EXPECT_EQ(changed.count(), 1);
}
