/*
 * Checks that the version is exactly three dot-separated numbers and that the build string is the
 * non-negative build number in decimal.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "platform/BuildInfo.h"

using namespace orvik;

TEST(BuildInfo, VersionAndBuildNumberAreCompiledIn) {
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(BuildInfo::version()).hasMatch())
        << BuildInfo::version().toStdString();
    EXPECT_GE(BuildInfo::buildNumber(), 0);
    EXPECT_EQ(BuildInfo::build(), QString::number(BuildInfo::buildNumber()));
}
