/*
 * Pins the order that localizedStandardCompare gives, with pairs compared both ways round: digit
 * runs rank by value, letter case is ignored, and swapping the arguments must flip the sign.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>

#include "platform/LocalizedCompare.h"

using namespace orvik;

TEST(LocalizedCompare, OrdersLikeAFileBrowser) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // The last pair's numbers overflow 64 bits, so digit runs can't be compared through a built-in
    // integer.
    for (const Case c : {Case{"b2", "b10", -1}, Case{"frame_2", "frame_10", -1}, Case{"a", "b2", -1},
                         Case{"Walk 9", "walk 10", -1}, Case{"B", "a", 1}, Case{"01", "1", 0},
                         Case{"Idle", "idle", 0}, Case{"a1", "ab", -1}, Case{"a", "a1", -1},
                         Case{"x99999999999999999999", "x100000000000000000000", -1}}) {
        const int got = localizedStandardCompare(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
        const int back = localizedStandardCompare(QString::fromUtf8(c.b), QString::fromUtf8(c.a));
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
    }
}
