#include <gtest/gtest.h>

#include <QCheckBox>

#include "core/SettingKeys.h"
#include "settings/SettingsSection.h"
#include "settings/SwitchRow.h"
#include "support/RecordingPet.h"
#include "support/TempHome.h"

using namespace orvik;

TEST(SettingsSection, DesktopPetSwitchWritesItsKeyAndShowsOrHidesThePetAtOnce) {
    test::TempHome home;
    test::RecordingPet pet;
    SettingsSection section(&pet);
    SwitchRow* row = section.desktopPet();
    EXPECT_TRUE(row->isOn());  // no key: on
    EXPECT_FALSE(pet.shown);   // showing the switch does nothing to the pet
    EXPECT_FALSE(SettingKeys::desktopPet.isSet());

    pet.show();
    row->toggle()->click();
    EXPECT_EQ(SettingKeys::desktopPet.stored(), false);
    EXPECT_FALSE(pet.shown);  // put away at once
    row->toggle()->click();
    EXPECT_EQ(SettingKeys::desktopPet.stored(), true);
    EXPECT_TRUE(pet.shown);  // out again at once
    row->toggle()->click();

    // Stored off: shown off, and the pet is left as it is.
    pet.show();
    SettingsSection again(&pet);
    EXPECT_FALSE(again.desktopPet()->isOn());
    EXPECT_TRUE(pet.shown);

    // Without a pet the switch still writes its key.
    SettingsSection petless(nullptr);
    petless.desktopPet()->toggle()->click();
    EXPECT_EQ(SettingKeys::desktopPet.stored(), true);
}
