/*
 * Pins the short text of a token count with a table of values on both sides of each change of
 * unit.
 */
#include <gtest/gtest.h>

#include "ui/FmtTokens.h"

using namespace orvik;

TEST(FmtTokens, RoundsAsPrintfAndSwitchesUnitsAtTheThresholds) {
    // The unit follows the count before rounding: 999'999 is below a million, so it becomes 1000K
    // and not 1.0M.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {-5, "-5"},
        {-5000, "-5000"},  // negative counts are never abbreviated
        {1'000, "1K"},
        {1'499, "1K"},
        {1'500, "2K"},
        {2'500, "2K"},  // halfway goes to the even digit
        {999'499, "999K"},
        {999'500, "1000K"},
        {999'999, "1000K"},
        {1'000'000, "1.0M"},
        {1'049'999, "1.0M"},
        {1'050'000, "1.1M"},
        {1'250'000, "1.2M"},
        {12'345'678, "12.3M"},
    };
    for (const auto& [n, text] : cases) {
        EXPECT_EQ(fmtTokens(n), QString::fromLatin1(text)) << n;
    }
}
