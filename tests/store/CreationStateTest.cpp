/*
 * Checks the resting values of a fresh CreationState, then fills two of its fields so that writing
 * back all seven writable properties also runs with real values in them.
 */
#include <gtest/gtest.h>

#include "ObservedFields.h"
#include "store/CreationState.h"

using namespace orvik;

TEST(CreationState, StartsIdleAndEveryWriteNotifies) {
    CreationState state;
    EXPECT_FALSE(state.previewStyled().has_value());
    EXPECT_FALSE(state.awaitingImageApproval());
    EXPECT_FALSE(state.genOutcome().has_value());
    EXPECT_DOUBLE_EQ(state.genFraction(), 0);
    state.setGenOutcome(GenOutcome{GenOutcome::Kind::failed, "没做成", true});
    state.setGenProgress(QString("第 2 步"));
    EXPECT_EQ(test::expectEveryWriteNotifies(state), 7);
    EXPECT_EQ(state.genOutcome()->message, "没做成");
}
