/*
 * Checks that the JSON helpers read leniently: a field of the wrong type yields the fallback or
 * nullopt, and text that is not a complete object yields no object.
 */
#include <gtest/gtest.h>

#include "platform/Json.h"

using namespace orvik;

TEST(Json, LenientAndOptionalReads) {
    const auto o = *json::parseObject(R"({"s":"x","n":3,"f":1.5,"b":true,"t":"3","a":[1,"y"],"o":{}})");
    EXPECT_EQ(json::str(o, "s"), "x");
    EXPECT_EQ(json::str(o, "n", "fb"), "fb");
    EXPECT_EQ(json::int64(o, "n"), 3);
    EXPECT_EQ(json::optInt64(o, "f"), std::nullopt);
    EXPECT_EQ(json::optNum(o, "t"), std::nullopt);  // a number written as text is not a number
    EXPECT_TRUE(json::boolean(o, "b"));
    EXPECT_EQ(json::strings(o, "a"), QStringList{"y"});
    EXPECT_TRUE(json::optObj(o, "o").has_value());
    EXPECT_FALSE(json::parseObject("[1]").has_value());
    EXPECT_FALSE(json::parseObject("{").has_value());
    // QJsonObject keeps its keys sorted, so b is given first yet a is printed first.
    EXPECT_EQ(json::pretty(QJsonObject{{"b", 1}, {"a", QJsonObject{{"c", true}}}}),
              "{\n  \"a\": {\n    \"c\": true\n  },\n  \"b\": 1\n}\n");
}
