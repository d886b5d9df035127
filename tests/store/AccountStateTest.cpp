/*
 * Checks what a freshly built AccountState reports, reading it before the shared field helper gets
 * the same object and must return 5.
 */
#include <gtest/gtest.h>

#include "ObservedFields.h"
#include "store/AccountState.h"

using namespace orvik;

TEST(AccountState, StartsOfflineWithoutLabelsAndEveryWriteNotifies) {
    AccountState state;
    EXPECT_FALSE(state.connected());
    EXPECT_FALSE(state.productAccessGranted());
    EXPECT_EQ(state.chatAccessLabel(), "—");
    EXPECT_EQ(state.imageAccessLabel(), "—");
    EXPECT_FALSE(state.bootstrapped());
    EXPECT_FALSE(state.cloudReady());
    EXPECT_EQ(test::expectEveryWriteNotifies(state), 5);
}
