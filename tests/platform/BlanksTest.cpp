/*
 * Pins what gets trimmed from a string's ends: tabs and Unicode spaces go, but a line break stays
 * and stops the trimming there.
 */
#include <gtest/gtest.h>

#include "platform/Blanks.h"

using namespace orvik;

TEST(Blanks, TabsAndSpaceSeparatorsGoLineBreaksStay) {
    EXPECT_EQ(Blanks::trimmed(QStringLiteral(" \t\u3000名字\n ")), QStringLiteral("名字\n"));
    EXPECT_EQ(Blanks::trimmed(QStringLiteral("\u00a0a b\t")), QStringLiteral("a b"));
    EXPECT_EQ(Blanks::trimmed(QStringLiteral(" \t ")), QString());
    EXPECT_TRUE(Blanks::isAllBlank(QString()));
    EXPECT_TRUE(Blanks::isAllBlank(QStringLiteral("\t\u3000 ")));
    EXPECT_FALSE(Blanks::isAllBlank(QStringLiteral(" \n ")));
}
