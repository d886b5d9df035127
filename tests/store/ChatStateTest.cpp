/*
 * Checks the defaults of a fresh ChatState, then that a list set through it shows up both as a
 * timeline row and in messages().
 */
#include <gtest/gtest.h>

#include "ObservedFields.h"
#include "store/ChatState.h"

using namespace orvik;

TEST(ChatState, StartsCheckingWithAnEmptyTimelineAndEveryWriteNotifies) {
    ChatState state;
    EXPECT_FALSE(state.thinking());
    EXPECT_EQ(state.chatHealth(), ChatHealth::checking);
    EXPECT_TRUE(state.messages().isEmpty());
    EXPECT_EQ(test::expectEveryWriteNotifies(state), 2);

    state.setMessages({ChatMessage{QUuid::createUuid(), ChatMessage::Role::user, "hi"}});
    EXPECT_EQ(state.timeline()->rowCount(), 1);
    EXPECT_EQ(state.messages().first().text, "hi");
}
