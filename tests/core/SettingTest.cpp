/*
 * Checks the plain readers that take a setting name and a fallback, and the two display values
 * that the environment can override. Stored values pass through type rules and, for font scale and
 * pet opacity, through a range. Environment values must be numbers from start to end, and then
 * skip the range.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

#include "core/Setting.h"
#include "core/SettingKeys.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"

using namespace orvik;
using test::ScopedEnv;

TEST(Setting, TypedReadersKeepTextApartFromNumbers) {
    test::TempHome home;
    auto& d = home.defaults();
    d.set("n", 2);
    d.set("t", "1.2");
    d.set("blank", "  ");
    d.set("empty", "");
    d.set("f", 0.1);
    d.set("arr", QJsonArray{1});

    EXPECT_EQ(Setting::dbl("n", 7), 2.0);
    EXPECT_EQ(Setting::dbl("t", 7), 7.0);  // a number written as text is not a number
    EXPECT_EQ(Setting::dbl("missing", 7), 7.0);

    EXPECT_EQ(Setting::str("t", "d"), "1.2");
    EXPECT_EQ(Setting::str("n", "d"), "2");  // a stored number counts as its text
    // The text is the short form of the number, without the extra digits of its binary value.
    EXPECT_EQ(Setting::str("f", "d"), "0.1");
    // Spaces are kept as they are; only empty text gives way to the fallback.
    EXPECT_EQ(Setting::str("blank", "d"), "  ");
    EXPECT_EQ(Setting::str("empty", "d"), "d");
    EXPECT_EQ(Setting::str("arr", "d"), "d");
    EXPECT_EQ(Setting::str("missing", "d"), "d");
}

TEST(Setting, BooleanRule) {
    test::TempHome home;
    auto& d = home.defaults();
    EXPECT_TRUE(Setting::boolean("k", true));
    EXPECT_FALSE(Setting::boolean("k", false));
    // Once something is stored the fallback no longer counts, even for null or an array, which
    // read as false. Text is true for words such as "YES" and for nonzero numbers such as "-3".
    const std::pair<QJsonValue, bool> cases[] = {
        {false, false},
        {true, true},
        {0, false},
        {2.5, true},
        {"YES", true},
        {"true", true},
        {"1", true},
        {"0", false},
        {"-3", true},
        {"no", false},
        {"", false},
        {QJsonArray{}, false},
        {QJsonValue::Null, false},
    };
    for (const auto& [value, expected] : cases) {
        d.set("k", value);
        // The fallback is the opposite of the expected result, so a value wrongly treated as
        // absent fails the check.
        EXPECT_EQ(Setting::boolean("k", !expected), expected)
            << QJsonDocument(QJsonArray{value}).toJson().toStdString();
    }
}

TEST(Setting, FontScaleAndPetOpacityClampStoredValues) {
    test::TempHome home;
    ScopedEnv font("ORVIK_FONTSCALE", std::nullopt);
    ScopedEnv opacity("ORVIK_PETOPACITY", std::nullopt);
    auto& d = home.defaults();
    EXPECT_EQ(Setting::fontScale(), 1.0);
    // The last case is text, so it gives the default 1.0 and not 1.2.
    const std::pair<QJsonValue, double> fontCases[] = {{2.0, 1.4}, {0.5, 0.85}, {1.1, 1.1}, {"1.2", 1.0}};
    for (const auto& [value, expected] : fontCases) {
        d.set(SettingKeys::fontScale.name, value);
        EXPECT_DOUBLE_EQ(Setting::fontScale(), expected);
    }
    d.set(SettingKeys::petOpacity.name, 0.1);
    EXPECT_DOUBLE_EQ(Setting::petOpacity(), 0.3);
    d.set(SettingKeys::petOpacity.name, 1.5);
    EXPECT_DOUBLE_EQ(Setting::petOpacity(), 1.0);
}

TEST(Setting, EnvironmentOverridesOnlyWhenTheWholeValueIsANumber) {
    test::TempHome home;
    home.defaults().set(SettingKeys::fontScale.name, 1.2);
    home.defaults().set(SettingKeys::petOpacity.name, 0.8);
    // The stored 1.2 marks a rejected variable: a space on either side, a trailing letter, hex or
    // an unfinished exponent all lead back to it. Accepted values are not limited, so "-1e1" gives
    // -10 although a stored value stops at 0.85.
    const std::pair<const char*, double> cases[] = {
        {"0.5", 0.5},  {"2", 2.0},    {"-1e1", -10.0}, {".5", 0.5},  {"+3.", 3.0},  {" 0.5", 1.2},
        {"0.5x", 1.2}, {"0.5 ", 1.2}, {"", 1.2},       {"abc", 1.2}, {"0x10", 1.2}, {"1e", 1.2},
    };
    for (const auto& [env, expected] : cases) {
        ScopedEnv font("ORVIK_FONTSCALE", QByteArray(env));
        EXPECT_DOUBLE_EQ(Setting::fontScale(), expected) << '"' << env << '"';
    }
    ScopedEnv opacity("ORVIK_PETOPACITY", QByteArray("2"));
    // The same number from the settings would have been cut to 1.0.
    EXPECT_DOUBLE_EQ(Setting::petOpacity(), 2.0);
    // Too large for a double, so it parses to infinity and still counts as a number.
    ScopedEnv font("ORVIK_FONTSCALE", QByteArray("1e999"));
    EXPECT_TRUE(std::isinf(Setting::fontScale()));  // passes through unchanged
}
