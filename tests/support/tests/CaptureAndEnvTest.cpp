/*
 * Checks that two scope guards undo themselves: text captured from stderr does not carry over into
 * a later capture, and environment variables return to their old value or to being unset.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "support/ScopedEnv.h"
#include "support/StderrCapture.h"

using namespace orvik::test;

TEST(StderrCapture, CollectsStdioAndQtLinesAndRestores) {
    {
        StderrCapture capture;
        std::fputs("[TAG] one\n", stderr);
        qWarning("[TAG] two");
        EXPECT_EQ(capture.text(), "[TAG] one\n[TAG] two\n");
    }
    StderrCapture after;
    EXPECT_TRUE(after.text().isEmpty());
}

TEST(ScopedEnv, RestoresSetEmptyAndUnset) {
    qputenv("ORVIK_SCOPED_A", "old");
    qunsetenv("ORVIK_SCOPED_B");
    {
        ScopedEnv a("ORVIK_SCOPED_A", std::nullopt);
        // An empty value still counts as set, so B exists inside the block and has to vanish again
        // after it.
        ScopedEnv b("ORVIK_SCOPED_B", QByteArray(""));
        EXPECT_FALSE(qEnvironmentVariableIsSet("ORVIK_SCOPED_A"));
        EXPECT_TRUE(qEnvironmentVariableIsSet("ORVIK_SCOPED_B"));
    }
    EXPECT_EQ(qgetenv("ORVIK_SCOPED_A"), "old");
    EXPECT_FALSE(qEnvironmentVariableIsSet("ORVIK_SCOPED_B"));
    qunsetenv("ORVIK_SCOPED_A");
}
