/*
 * Clicks each switch of the strip twice and follows the setting behind it, starting from a home
 * without stored keys. A second strip then shows that the switches are loaded from the stored
 * values.
 */
#include <gtest/gtest.h>

#include "core/SettingKeys.h"
#include "settings/MonitorTogglesStrip.h"
#include "settings/SwitchRow.h"
#include "support/TempHome.h"
#include "ui/ToggleSwitch.h"

using namespace orvik;

TEST(MonitorTogglesStrip, DefaultsWithoutKeysAndEachToggleWritesItsOwnKey) {
    test::TempHome home;
    MonitorTogglesStrip strip;
    const struct {
        SwitchRow* row;
        const SettingKey<bool>& key;
        bool initially;
    } rows[] = {
        {strip.captureUsage(), SettingKeys::captureUsage, false},
        {strip.preciseEvents(), SettingKeys::preciseEvents, true},
        {strip.fleet(), SettingKeys::fleet, false},
        {strip.notifications(), SettingKeys::notifications, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key.name.toStdString());
        EXPECT_EQ(r.row->isOn(), r.initially);
        EXPECT_FALSE(r.key.isSet());  // showing the strip writes nothing
    }
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key.name.toStdString());
        r.row->toggle()->click();
        EXPECT_EQ(r.key.stored(), !r.initially);
        for (const auto& other : rows) {
            // Rows clicked earlier have stored values and are skipped; a key still unset must read
            // as its default.
            if (&other != &r && !other.key.isSet()) {
                EXPECT_EQ(other.key.read(), other.initially);
            }
        }
        // The second click brings the row back to its start before the next one is tried.
        r.row->toggle()->click();
        EXPECT_EQ(r.key.stored(), r.initially);
    }

    // A new strip shows what is stored.
    SettingKeys::captureUsage.write(true);
    // Both values are the opposite of the defaults, so a strip that ignored the store would fail
    // below.
    SettingKeys::notifications.write(false);
    MonitorTogglesStrip again;
    EXPECT_TRUE(again.captureUsage()->isOn());
    EXPECT_FALSE(again.notifications()->isOn());
}
