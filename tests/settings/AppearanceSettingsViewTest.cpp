/*
 * Tests the appearance page: sliders, theme chips and the mode menu, and how they meet the stored
 * settings. Most tests write settings or environment overrides first, then open the view over a
 * store, move a control, and compare the stored value with the text shown. Writes from elsewhere
 * must also reach the open view. The last two tests use the whole settings window, where a change
 * has to alter the palette or the fonts of widgets already on screen.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QSignalSpy>

#include "SettingsFixture.h"
#include "core/Color.h"
#include "core/OrvikTheme.h"
#include "core/SettingKeys.h"
#include "settings/AppearanceSettingsView.h"
#include "settings/ContinuousSlider.h"
#include "settings/LookForm.h"
#include "settings/SettingsRootView.h"
#include "settings/SettingsWindowController.h"
#include "settings/ThemeChip.h"
#include "store/PetStore.h"
#include "support/ScopedEnv.h"

using namespace orvik;

namespace {

class AppearanceSettingsViewTest : public test::SettingsFixture {
protected:
    // The view holds a reference to the store, so it must go first; settle() runs once both are
    // gone.
    ~AppearanceSettingsViewTest() override {
        view.reset();
        store.reset();
        settle();
    }

    // The store is made on first need, so a test can write settings or set overrides before
    // anything reads them.
    AppearanceSettingsView& open() {
        if (store == nullptr) {
            makeStore();
        }
        view = std::make_unique<AppearanceSettingsView>(*store, "外观");
        return *view;
    }
    // Sliders are found by object name, which is the label's own text. A missing one is recorded
    // as a failure and returned as null.
    ContinuousSlider* slider(const char* label) const {
        auto* found = view->findChild<ContinuousSlider*>(QString::fromUtf8(label));
        EXPECT_NE(found, nullptr) << label;
        return found;
    }
    // The value text beside a slider.
    QString shown(const char* label) const {
        // Takes the first label under the slider's parent, so the value text must come before any
        // other label placed there.
        const auto* row = slider(label)->parentWidget();
        const auto* text = row->findChild<QLabel*>();
        return text != nullptr ? text->text() : QStringLiteral("<none>");
    }
    QComboBox* mode() const { return view->findChild<QComboBox*>("appearanceMode"); }
    // The chips that carry the strong ring.
    QStringList ringed() const {
        QStringList ids;
        for (const ThemeChip* chip : view->findChildren<ThemeChip*>()) {
            // A chip has either the strong ring, widths 2 and 0, or the faint one, 0 and 1.
            // Anything else fails here, so a half-updated chip cannot pass as not ringed.
            if (chip->ringWidths() == std::pair{2.0, 0.0}) {
                ids << chip->preset().id;
            } else {
                EXPECT_EQ(chip->ringWidths(), (std::pair{0.0, 1.0})) << chip->preset().id.toStdString();
            }
        }
        return ids;
    }
    ThemeChip* chip(const QString& id) const { return view->findChild<ThemeChip*>("themeChip-" + id); }
    // The user picks an entry of the mode menu.
    void pickMode(int index) {
        // Setting the index in code does not emit activated, which Qt keeps for a choice made by
        // the user. The signal is therefore sent by hand.
        mode()->setCurrentIndex(index);
        emit mode()->activated(index);
    }

    std::unique_ptr<AppearanceSettingsView> view;
};

}  // namespace

// Digits are cut, not rounded. 0.29 shows 28% because 0.29 * 100 is 28.999999999999996 in double
// arithmetic, and 19.9 seconds show as 19s.
TEST(AppearanceTexts, PercentAndSecondsTruncateTowardZero) {
    const std::pair<double, const char*> percents[] = {
        {0.999, "99%"}, {1.4, "140%"}, {2.0, "200%"}, {0.1, "10%"},
        {0.85, "85%"},  {1.0, "100%"}, {0.29, "28%"},
    };
    for (const auto& [value, text] : percents) {
        EXPECT_EQ(AppearanceSettingsView::percentText(value), text) << value;
    }
    const std::pair<double, const char*> seconds[] = {{6.0, "6s"}, {19.9, "19s"}, {2.0, "2s"}, {20.0, "20s"}};
    for (const auto& [value, text] : seconds) {
        EXPECT_EQ(AppearanceSettingsView::secondsText(value), text) << value;
    }
}

TEST_F(AppearanceSettingsViewTest, WithNothingStoredTheRowsShowTheDefaults) {
    open();
    EXPECT_EQ(view->header(), "外观");
    ASSERT_NE(mode(), nullptr);
    EXPECT_EQ(mode()->currentText(), "深色");
    EXPECT_EQ(shown("字体"), "100%");
    EXPECT_EQ(shown("桌宠透明"), "100%");
    EXPECT_EQ(shown("气泡停留"), "6s");
    EXPECT_EQ(ringed(), QStringList{"teal"});
    EXPECT_EQ(chip("pink")->toolTip(), "珊瑚粉");
    // Showing a default must not store it, or the user would be tied to today's default by merely
    // opening the page.
    EXPECT_FALSE(SettingKeys::appearance.isSet());
    EXPECT_FALSE(SettingKeys::themeColor.isSet());
}

TEST_F(AppearanceSettingsViewTest, StoredValuesShowUnclampedUntilTheSliderMoves) {
    // 2.0 lies above the slider's top of 1.4: the handle stops at the end while the text keeps the
    // stored 200%.
    SettingKeys::fontScale.write(2.0);
    SettingKeys::bubbleDwell.write(19.9);
    // 0.1 is below the slider's range, so the handle rests at 0 beside a text of 10%.
    const test::ScopedEnv opacity{"ORVIK_PETOPACITY", QByteArray("0.1")};
    open();
    EXPECT_EQ(shown("字体"), "200%");
    EXPECT_EQ(slider("字体")->value(), ContinuousSlider::kSteps);
    EXPECT_EQ(shown("气泡停留"), "19s");
    EXPECT_EQ(shown("桌宠透明"), "10%");

    EXPECT_EQ(slider("桌宠透明")->value(), 0);
    // The first movement replaces the outside value with one in range. The result fits a range of
    // 0.3 to 1.0 in 1000 steps: 0.3 + 10 * 0.0007 = 0.307, shown as 30% after cutting.
    slider("桌宠透明")->setValue(10);
    EXPECT_DOUBLE_EQ(store->companion().petOpacity(), 0.307);
    EXPECT_EQ(SettingKeys::petOpacity.stored(), 0.307);
    EXPECT_EQ(shown("桌宠透明"), "30%");
}

TEST_F(AppearanceSettingsViewTest, EveryMovementIsWrittenAtOnce) {
    open();
    // The handle counts as held from here on, so the writes below must come from the movement and
    // not from its release.
    slider("字体")->setSliderDown(true);
    slider("字体")->setValue(ContinuousSlider::kSteps / 2);
    // Half way between 0.85 and 1.4 is 1.125, and 112.5 is cut to 112%.
    EXPECT_DOUBLE_EQ(*SettingKeys::fontScale.stored(), 1.125);
    EXPECT_EQ(shown("字体"), "112%");
    slider("字体")->setValue(ContinuousSlider::kSteps);
    EXPECT_DOUBLE_EQ(*SettingKeys::fontScale.stored(), 1.4);
    EXPECT_EQ(shown("字体"), "140%");

    slider("气泡停留")->setValue(ContinuousSlider::kSteps);
    EXPECT_DOUBLE_EQ(*SettingKeys::bubbleDwell.stored(), 20);
    slider("桌宠透明")->setValue(ContinuousSlider::kSteps / 2);
    EXPECT_DOUBLE_EQ(store->companion().petOpacity(), 0.65);
    EXPECT_EQ(shown("桌宠透明"), "65%");

    // A value written elsewhere shows at once.
    SettingKeys::bubbleDwell.write(3);
    EXPECT_EQ(shown("气泡停留"), "3s");
    store->setPetOpacity(0.5);
    EXPECT_EQ(shown("桌宠透明"), "50%");
}

TEST_F(AppearanceSettingsViewTest, TheChipsShowTheStoredThemeAndAClickMovesTheRing) {
    // No preset has this id, so no chip is ringed, and the theme in force falls back to teal.
    SettingKeys::themeColor.write(QStringLiteral("neon"));
    open();
    EXPECT_TRUE(ringed().isEmpty());
    EXPECT_EQ(OrvikTheme::current().id, "teal");

    // The override decides the theme in force, but the chips go on showing the stored choice, as
    // that is what a click changes.
    const test::ScopedEnv theme{"ORVIK_THEME", QByteArray("blue")};
    SettingKeys::themeColor.write(QStringLiteral("pink"));
    EXPECT_EQ(ringed(), QStringList{"pink"});
    chip("amber")->click();
    EXPECT_EQ(SettingKeys::themeColor.read(), "amber");
    EXPECT_EQ(ringed(), QStringList{"amber"});
    EXPECT_EQ(OrvikTheme::current().id, "blue") << "the override stays in force";
}

TEST_F(AppearanceSettingsViewTest, OnlyARealModeChangeIsWrittenAndAnnounced) {
    const test::ScopedEnv forced{"ORVIK_APPEARANCE", QByteArray("light")};
    SettingKeys::appearance.write(QStringLiteral("sepia"));
    open();
    QSignalSpy announced(view.get(), &AppearanceSettingsView::appearanceChanged);
    // The stored "sepia" is none of the modes, so no entry is selected. The menu does not pretend
    // to a choice, and the forced light mode does not show in it either.
    EXPECT_EQ(mode()->currentIndex(), -1);

    // Indexes follow modes(): 0 is auto, 1 is light, 2 is dark.
    pickMode(2);
    EXPECT_EQ(SettingKeys::appearance.read(), "dark");
    EXPECT_EQ(announced.count(), 1);
    // Qt also sends activated when the current entry is picked again, so the view has to compare
    // with the stored value before it writes and announces.
    pickMode(2);
    EXPECT_EQ(announced.count(), 1) << "the chosen entry again changes nothing";
    pickMode(0);
    EXPECT_EQ(SettingKeys::appearance.read(), "auto");
    EXPECT_EQ(announced.count(), 2);
    EXPECT_EQ(AppearanceSettingsView::modes(), (QStringList{"auto", "light", "dark"}));
}

TEST_F(AppearanceSettingsViewTest, ChoosingLightTurnsTheOpenWindowLight) {
    PetStore& s = makeStore();
    // Reads the setting at every call, so the window gets the new choice when the appearance is
    // applied again. Any value but light or dark, auto included, gives no fixed appearance.
    const auto chosen = [] {
        const QString stored = SettingKeys::appearance.read();
        return stored == "light"  ? std::optional(Appearance::light)
               : stored == "dark" ? std::optional(Appearance::dark)
                                  : std::nullopt;
    };
    SettingsWindowController settings(SettingsLinks{auth(), &recordingPet, chosen});
    // As the application does: the announcement re-applies the appearance everywhere.
    int announcements = 0;
    // The window announces the change and leaves applying it to the listener; without this
    // connection the palette check at the end would have nothing to rest on.
    QObject::connect(&settings, &SettingsWindowController::appearanceChanged, [&] {
        ++announcements;
        settings.applyAppearance();
    });
    settings.show(s);
    SettingsRootView* window = settings.window();
    ASSERT_NE(window, nullptr);
    // Nothing is stored yet and the default is dark, so the light palette below can come from the
    // choice alone.
    EXPECT_EQ(Color::appearanceOf(window->palette()), Appearance::dark);
    window->selectSection(SettingsSectionID::look);
    auto* combo = window->findChild<QComboBox*>("appearanceMode");
    ASSERT_NE(combo, nullptr);

    combo->setCurrentIndex(1);
    emit combo->activated(1);
    EXPECT_EQ(SettingKeys::appearance.read(), "light");
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(Color::appearanceOf(window->palette()), Appearance::light);
    window->close();
}

// The open window follows its own font slider at once: the rows, the section titles, the sidebar and the
// mode's drop-down are sized by the new scale while the slider moves, not at the next opening, and the
// slider's value reads whole.
TEST_F(AppearanceSettingsViewTest, TheOpenWindowFollowsTheFontSliderAtOnce) {
    PetStore& s = makeStore();
    SettingsWindowController settings(SettingsLinks{auth(), &recordingPet});
    settings.show(s);
    SettingsRootView* window = settings.window();
    ASSERT_NE(window, nullptr);
    window->selectSection(SettingsSectionID::look);
    auto* fontSlider = window->findChild<ContinuousSlider*>("字体");
    ASSERT_NE(fontSlider, nullptr);
    // A widget that was not found gives -1, which matches no expected size, so the comparison
    // fails instead of crashing.
    const auto pixels = [&](const QWidget* widget) {
        return widget != nullptr ? widget->font().pixelSize() : -1;
    };
    // Finds a label by its whole text and returns the first match, or null.
    const auto labelled = [&](const QString& text) -> const QWidget* {
        for (const QLabel* label : window->findChildren<QLabel*>()) {
            if (label->text() == text) {
                return label;
            }
        }
        return nullptr;
    };
    // The sizes are points times scale, rounded: 13 * 1.4 = 18.2 gives 18 and 11 * 0.85 = 9.35
    // gives 9. Step 3/11 of the way stands for 100%, since 0.85 + 0.55 * 3/11 = 1.0.
    struct Case {
        int step;
        int body;    // 13 pt: the row titles and the sidebar
        int header;  // 11 pt: a section's title
    };
    // 13 and 11 points at 140 %, 85 % and 100 %, rounded to whole pixels.
    for (const Case& c : {Case{ContinuousSlider::kSteps, 18, 15}, Case{0, 11, 9},
                          Case{ContinuousSlider::kSteps * 3 / 11, 13, 11}}) {
        SCOPED_TRACE(testing::Message() << "step " << c.step);
        // Held down during the move, so the new sizes must appear before the slider is let go.
        fontSlider->setSliderDown(true);
        fontSlider->setValue(c.step);
        // Labels are looked up again after each move, so the test also holds if the page replaces
        // them.
        EXPECT_EQ(pixels(labelled("字体")), c.body);
        EXPECT_EQ(pixels(window->findChild<QWidget*>("sidebar")), c.body);
        // The mode's drop-down and the list it opens, as every other control.
        const auto* mode = window->findChild<QComboBox*>("appearanceMode");
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(pixels(mode), c.body);
        // The list that drops down is a widget of its own, so its font is checked apart from the
        // box.
        EXPECT_EQ(pixels(mode->view()), c.body);
        EXPECT_EQ(pixels(labelled("外观")), c.header);
        const auto* value = fontSlider->parentWidget()->findChild<QLabel*>();
        ASSERT_NE(value, nullptr);
        // The value label must grow with its font: a width kept from the smaller scale would cut
        // off the text.
        EXPECT_GE(value->width(), value->fontMetrics().horizontalAdvance(value->text()))
            << value->text().toStdString() << " is cut";
    }
    fontSlider->setSliderDown(false);
    window->close();
}
