/*
 * Checks which strings may serve as an API key: ASCII from the printable range, without blanks, up
 * to maxLength characters. isValid gives the verdict and accepted returns the key unchanged or
 * nothing, so the two must agree on each row.
 */
#include <gtest/gtest.h>

#include "core/ApiKeyText.h"

using namespace orvik;

TEST(ApiKeyText, OnlyPrintableAsciiWithoutBlanksIsAKey) {
    // The empty string is valid, so a positive verdict does not mean that a key is present.
    const struct {
        QString key;
        bool valid;
    } cases[] = {
        {"sk-0123456789abcdef", true},
        {"AKLT~!@#$%^&*()_+={}[]|\\:;\"'<>,.?/`", true},
        {"", true},
        {QString(ApiKeyText::maxLength, QLatin1Char('k')), true},
        {QString(ApiKeyText::maxLength + 1, QLatin1Char('k')), false},
        {"sk-abc\r\nX-Injected: 1", false},
        {"sk-abc\nX-Injected: 1", false},
        {"sk abc", false},
        {" sk-abc", false},
        {"sk-abc\t", false},
        {QString::fromUtf8("sk-密钥"), false},
        {QString::fromUtf8("ｓｋ－ａｂｃ"), false},
        {QStringLiteral("sk-abc") + QChar(0x7f), false},
        {QStringLiteral("sk-abc") + QChar(0), false},
        {QStringLiteral("sk-abc") + QChar(0xa0), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ApiKeyText::isValid(c.key), c.valid) << c.key.toStdString();
        EXPECT_EQ(ApiKeyText::accepted(c.key, "test").has_value(), c.valid) << c.key.toStdString();
    }
    // An absent key stays absent, so an optional lookup result can be passed straight in.
    EXPECT_EQ(ApiKeyText::accepted(std::nullopt, "test"), std::nullopt);
    EXPECT_EQ(ApiKeyText::accepted(QStringLiteral("sk-1"), "test"), QStringLiteral("sk-1"));
}
