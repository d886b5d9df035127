/*
 * Checks the typed setting keys, each of which ties a name to a type, a default and, for some
 * numbers, a range. Tests plant raw values in the defaults of a temporary home and read them back
 * through the key. The reading that applies the rules is compared with stored(), which gives a
 * value only when its type is the key's own. Later tests cover range limits, removal and keys
 * whose names are built from an argument.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <cmath>
#include <limits>

#include "core/SettingKeys.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

TEST(SettingKey, ReadsEachTypeByItsSettingRule) {
    test::TempHome home;
    auto& d = home.defaults();
    const SettingKey<bool>& capture = SettingKeys::captureUsage;
    EXPECT_FALSE(capture.read());
    EXPECT_FALSE(capture.isSet());
    // A switch stored as text reads as the boolean rule says, not as absent.
    d.set(capture.name, "true");
    EXPECT_TRUE(capture.read());
    // stored() does no conversion, so text under a boolean key is none here although read() has
    // just turned it into true.
    EXPECT_EQ(capture.stored(), std::nullopt);
    d.set(capture.name, 0);
    EXPECT_FALSE(capture.read());

    const SettingKey<QString>& appearance = SettingKeys::appearance;
    EXPECT_EQ(appearance.read(), "dark");
    d.set(appearance.name, 2);
    EXPECT_EQ(appearance.read(), "2");  // a number counts as its text
    EXPECT_EQ(appearance.stored(), std::nullopt);
    EXPECT_EQ(appearance.text(), "2");
    d.set(appearance.name, "");
    EXPECT_EQ(appearance.read(), "dark");
    // Empty text makes read() fall back to the default, but stored() still returns it, so the two
    // cases can be told apart.
    EXPECT_EQ(appearance.stored(), "");

    const SettingKey<double>& seconds = SettingKeys::captureSeconds;
    d.set(seconds.name, "30");  // a number written as text is not a number
    EXPECT_EQ(seconds.read(), 0);
    EXPECT_EQ(seconds.stored(), std::nullopt);

    const SettingKey<QByteArray>& customs = SettingKeys::customPersonas;
    d.set(customs.name, "[]");  // text is not data
    EXPECT_EQ(customs.stored(), std::nullopt);
    customs.write("[1]");
    EXPECT_EQ(customs.read(), "[1]");
    // Data written through the key is not readable as text, just as text was not readable as data
    // above.
    EXPECT_EQ(d.string(customs.name), std::nullopt);
}

TEST(SettingKey, NumbersStayInTheirRange) {
    test::TempHome home;
    struct Case {
        const SettingKey<double>& key;
        QJsonValue stored;
        double expected;
    };
    // A null or text value gives the default: "10" for the dedup window gives 180, not 10. A
    // number is held to the range, so 2.0 for the font scale becomes 1.4. NaN has a fixed result
    // for each key listed, such as 20 for the bubble dwell and 30 for the dedup window. The
    // minimum interval has a floor of 5, but 1e9 passes unchanged.
    const Case cases[] = {
        {SettingKeys::fontScale, QJsonValue(), 1.0},
        {SettingKeys::fontScale, 2.0, 1.4},
        {SettingKeys::fontScale, 0.5, 0.85},
        {SettingKeys::bubbleDwell, 1.0, 2},
        {SettingKeys::bubbleDwell, 60.0, 20},
        {SettingKeys::bubbleDwell, kNaN, 20},
        {SettingKeys::petScale, kNaN, 1.4},
        {SettingKeys::petScale, 3.0, 2.4},
        {SettingKeys::proactiveMinInterval, 2.0, 5},
        {SettingKeys::proactiveMinInterval, 1e9, 1e9},
        {SettingKeys::proactiveDedupWindow, kNaN, 30},
        {SettingKeys::proactiveDedupWindow, "10", 180},
        {SettingKeys::captureSeconds, 1e19, 86'400},
        {SettingKeys::captureSeconds, -1e19, 0},
        {SettingKeys::captureSeconds, kNaN, 0},
        {SettingKeys::captureSeconds, 90.0, 90},
    };
    for (const Case& c : cases) {
        home.defaults().set(c.key.name, c.stored);
        EXPECT_DOUBLE_EQ(c.key.read(), c.expected) << c.key.name.toStdString();
    }
    home.defaults().set(SettingKeys::fontScale.name, kNaN);
    EXPECT_TRUE(std::isnan(SettingKeys::fontScale.read()));  // passes as the font-scale rule says
    // bounded() applies the range to the number passed in, so a caller can limit a value before
    // storing it.
    EXPECT_DOUBLE_EQ(SettingKeys::petOpacity.bounded(0.1), 0.3);
}

TEST(SettingKey, WritesRemovesAndNamesDynamicKeys) {
    test::TempHome home;
    // The number becomes part of the name, so each milestone is stored on its own.
    const SettingKey<bool> milestone = SettingKeys::careMilestone(10);
    EXPECT_NE(milestone.name, SettingKeys::careMilestone(30).name);
    milestone.write(true);
    EXPECT_EQ(home.defaults().boolean(milestone.name), true);
    EXPECT_TRUE(milestone.isSet());
    milestone.remove();
    EXPECT_FALSE(home.defaults().contains(milestone.name));

    SettingKeys::llmModel("ark").write("m");
    EXPECT_EQ(SettingKeys::llmModel("ark").text(), "m");
    // The model is kept per provider: the one written for "ark" must not show up for "qwen".
    EXPECT_EQ(SettingKeys::llmModel("qwen").text(), std::nullopt);
}
