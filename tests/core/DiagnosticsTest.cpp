/*
 * Checks on captured stderr that line adds the bracketed tag and a newline, leaving quotes and
 * UTF-8 unescaped, while write passes its text through unchanged.
 */
#include <gtest/gtest.h>

#include "core/Diagnostics.h"
#include "support/StderrCapture.h"

using namespace orvik;

TEST(Diagnostics, WritesTaggedLinesAndReportsByteForByte) {
    test::StderrCapture err;
    Diagnostics::line("INBOX", "drain newBytes=0");
    Diagnostics::line("PET", QString::fromUtf8("refused \"宠物\""));
    Diagnostics::write("[SCAN] a\n[SCAN] b\n");
    EXPECT_EQ(err.text(),
              QByteArray("[INBOX] drain newBytes=0\n[PET] refused \"宠物\"\n[SCAN] a\n[SCAN] b\n"));
}
