/*
 * Checks the starting values of a fresh CompanionState, and that writing a reply signals even when
 * the text has not changed.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ObservedFields.h"
#include "store/CompanionState.h"

using namespace orvik;

TEST(CompanionState, StartsAsARestedPetAtItsDefaultSizeAndEveryWriteNotifies) {
    CompanionState state;
    EXPECT_EQ(state.mood(), "…");
    EXPECT_EQ(state.needs().belly, 80);
    EXPECT_EQ(state.needs().bond, 0);
    EXPECT_DOUBLE_EQ(state.petScale(), 1.4);
    EXPECT_DOUBLE_EQ(state.petOpacity(), 1.0);
    EXPECT_TRUE(state.reply().isEmpty());
    EXPECT_EQ(test::expectEveryWriteNotifies(state), 11);
}

TEST(CompanionState, AnEqualReplyStillReachesTheBubble) {
    CompanionState state;
    QSignalSpy replies(&state, &CompanionState::replyChanged);
    QSignalSpy moods(&state, &CompanionState::moodChanged);
    state.setReply("同一句");
    // A setter that skipped equal values would leave the count at 1, and the repeated reply would
    // go unannounced.
    state.setReply("同一句");
    EXPECT_EQ(replies.count(), 2);
    EXPECT_EQ(moods.count(), 0);  // only the field written speaks up
}
