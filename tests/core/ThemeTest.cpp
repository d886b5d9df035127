/*
 * Checks how the colour preset is chosen, how mood accents depend on it and how a colour gives
 * different values for light and dark. The preset comes from the environment, then the setting,
 * with teal for a name that is not known. It is looked up on each call, so a changed setting shows
 * in the next accent without a restart.
 */
#include <gtest/gtest.h>

#include <QJsonValue>
#include <QWidget>

#include "core/OrvikTheme.h"
#include "core/SettingKeys.h"
#include "platform/Appearance.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"

using namespace orvik;
using test::ScopedEnv;

TEST(OrvikTheme, CurrentPresetFromEnvironmentThenSettingElseTeal) {
    test::TempHome home;
    ScopedEnv theme("ORVIK_THEME", std::nullopt);
    auto& d = home.defaults();
    const QString key = SettingKeys::themeColor.name;

    EXPECT_EQ(OrvikTheme::current().id, "teal");
    // Names must match exactly: a capital letter, an unknown name, empty text or a number all end
    // at teal.
    const std::pair<QJsonValue, const char*> stored[] = {
        {"purple", "purple"}, {"Purple", "teal"}, {"green", "teal"}, {"", "teal"}, {QJsonValue(3), "teal"},
    };
    for (const auto& [value, id] : stored) {
        d.set(key, value);
        EXPECT_EQ(OrvikTheme::current().id, id) << value.toString().toStdString();
    }

    d.set(key, "purple");
    {
        ScopedEnv env("ORVIK_THEME", QByteArray("blue"));
        EXPECT_EQ(OrvikTheme::current().id, "blue");
        EXPECT_EQ(OrvikTheme::current().name, QString::fromUtf8("深海蓝"));
    }
    {
        // An empty variable counts as unset, so the stored purple applies. The unknown name in the
        // next block does not fall back to the setting but goes straight to teal.
        ScopedEnv env("ORVIK_THEME", QByteArray(""));
        EXPECT_EQ(OrvikTheme::current().id, "purple");
    }
    {
        ScopedEnv env("ORVIK_THEME", QByteArray(" blue"));  // used without trimming
        EXPECT_EQ(OrvikTheme::current().id, "teal");
    }
}

TEST(OrvikTheme, MoodAccentFollowsThePresetInForce) {
    test::TempHome home;
    ScopedEnv theme("ORVIK_THEME", std::nullopt);
    // These three moods have fixed colours. Any other text, including "Hungry" with a capital,
    // takes the colour of the preset.
    EXPECT_EQ(OrvikTheme::accent("hungry"), Color::krill());
    EXPECT_EQ(OrvikTheme::accent("sleepy"), Color::orvikBody());
    EXPECT_EQ(OrvikTheme::accent("mischievous"), Color::coral());
    EXPECT_EQ(OrvikTheme::accent("Hungry"), OrvikTheme::teal().color());

    EXPECT_EQ(OrvikTheme::accent("calm").light(), (Rgb{0.043, 0.612, 0.518}));
    home.defaults().set(SettingKeys::themeColor.name, "amber");
    EXPECT_EQ(OrvikTheme::accent("calm").dark(), (Rgb{1.0, 0.72, 0.3}));
}

TEST(Color, ResolvesAgainstTheAppearanceItIsDrawnIn) {
    const QColor dark = Color::abyss().resolve(Appearance::dark);
    // Compared with a tolerance because QColor rounds its components when it stores them.
    EXPECT_NEAR(dark.redF(), 0.043, 1e-3);
    EXPECT_NEAR(dark.greenF(), 0.09, 1e-3);
    EXPECT_NEAR(dark.blueF(), 0.129, 1e-3);
    EXPECT_NEAR(Color::abyss().resolve(Appearance::light).redF(), 0.965, 1e-3);

    QWidget widget;
    // For a widget the palette decides which variant is used, so changing the palette is enough to
    // switch the colour.
    widget.setPalette(AppearancePalette::dark());
    EXPECT_EQ(Color::foam().resolve(widget), Color::foam().resolve(Appearance::dark));
    widget.setPalette(AppearancePalette::light());
    EXPECT_EQ(Color::foam().resolve(widget), Color::foam().resolve(Appearance::light));
}
