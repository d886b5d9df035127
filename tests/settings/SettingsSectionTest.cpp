#include <gtest/gtest.h>

#include <QLabel>

#include "core/SettingKeys.h"
#include "settings/SettingsSection.h"
#include "settings/SwitchRow.h"
#include "support/RecordingPet.h"
#include "support/TempHome.h"
#include "ui/ToggleSwitch.h"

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

TEST(SettingsSection, WithoutATrayHostThePetSwitchHoldsOnAndKeepsTheStoredValue) {
    test::TempHome home;
    test::RecordingPet pet;
    SettingKeys::desktopPet.write(false);
    pet.show();  // out, as the application puts it without a tray host
    SettingsSection section(&pet, /*withoutTray=*/true);
    SwitchRow* row = section.desktopPet();
    EXPECT_TRUE(row->isOn());
    EXPECT_FALSE(row->toggle()->isEnabled());
    EXPECT_EQ(row->findChild<QLabel*>("hint")->text(),
              "当前桌面没有托盘图标，点桌面宠物即可打开面板，所以它会一直显示。");
    row->toggle()->click();
    EXPECT_TRUE(pet.shown);
    EXPECT_EQ(SettingKeys::desktopPet.stored(), false);  // for the next session with a tray

    // With a tray host the same stored value shows and can be turned.
    SettingsSection withTray(&pet, /*withoutTray=*/false);
    EXPECT_FALSE(withTray.desktopPet()->isOn());
    EXPECT_TRUE(withTray.desktopPet()->toggle()->isEnabled());
}
