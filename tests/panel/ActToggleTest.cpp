#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>

#include "core/SettingKeys.h"
#include "monitor/ActConnector.h"
#include "monitor/ClaudeConnector.h"
#include "panel/ActToggle.h"
#include "platform/Files.h"
#include "support/StoreFixture.h"
#include "ui/ToggleSwitch.h"

using namespace orvik;

namespace {

class ActToggleTest : public test::StoreFixture {
protected:
    QString settings() const { return home.file(".claude/settings.json"); }
    bool guarded() const {
        return QString::fromUtf8(readFile(settings()).value_or(QByteArray()))
            .contains(ActConnector::command());
    }
};

}  // namespace

TEST_F(ActToggleTest, FreshInstallShowsOffWhateverTheAgentHolds) {
    PetStore& s = makeStore(nullptr);
    ASSERT_TRUE(s.setActConnected(true));
    ASSERT_TRUE(guarded());
    ActToggle toggle(s);
    EXPECT_FALSE(toggle.toggle()->isChecked());
    EXPECT_TRUE(toggle.status()->isHidden());
}

TEST_F(ActToggleTest, SwitchStoresTheChoiceBeforeTheGuardChanges) {
    PetStore& s = makeStore(nullptr);
    ActToggle toggle(s);
    for (const bool on : {true, false}) {
        // The choice is stored before the store touches the guard, which reports through guardStatus.
        QObject round;
        QStringList order;
        QObject::connect(&UserDefaults::shared(), &UserDefaults::changed, &round, [&](const QString& key) {
            if (key == SettingKeys::act.name) {
                order << "stored";
            }
        });
        QObject::connect(&s.monitor(), &MonitorState::guardStatusChanged, &round, [&] { order << "guard"; });
        toggle.toggle()->click();
        EXPECT_EQ(order, (QStringList{"stored", "guard"})) << on;
        EXPECT_EQ(SettingKeys::act.read(), on);
        EXPECT_EQ(toggle.toggle()->isChecked(), on);
        EXPECT_EQ(guarded(), on);
    }
}

TEST_F(ActToggleTest, FailureRevertsTheSwitchAndShowsWhy) {
    PetStore& s = makeStore(nullptr);
    home.write(".claude/settings.json", "{ not json");
    ActToggle toggle(s);
    toggle.toggle()->click();
    EXPECT_FALSE(SettingKeys::act.read());
    EXPECT_FALSE(toggle.toggle()->isChecked());
    EXPECT_FALSE(toggle.status()->isHidden());
    EXPECT_EQ(toggle.status()->text(), s.monitor().guardStatus());
    EXPECT_FALSE(toggle.status()->text().isEmpty());
    EXPECT_EQ(*readFile(settings()), "{ not json");

    // Once the settings can be written again, the switch works and the reason goes away.
    QFile::remove(settings());
    toggle.toggle()->click();
    EXPECT_TRUE(toggle.toggle()->isChecked());
    EXPECT_TRUE(toggle.status()->isHidden());
}
