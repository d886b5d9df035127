/*
 * Checks that a variable set to nothing reads as a present, empty value, while an unset one reads
 * as none; nonEmpty() gives none for the empty one.
 */
#include <gtest/gtest.h>

#include "platform/Env.h"

using namespace orvik;

TEST(Env, SetButEmptyIsNotUnset) {
    qputenv("ORVIK_TEST_EMPTY", "");
    qunsetenv("ORVIK_TEST_UNSET");
    EXPECT_TRUE(Env::isSet("ORVIK_TEST_EMPTY"));
    EXPECT_EQ(Env::value("ORVIK_TEST_EMPTY"), QString());
    EXPECT_EQ(Env::nonEmpty("ORVIK_TEST_EMPTY"), std::nullopt);
    EXPECT_FALSE(Env::isSet("ORVIK_TEST_UNSET"));
    EXPECT_EQ(Env::value("ORVIK_TEST_UNSET"), std::nullopt);
}
