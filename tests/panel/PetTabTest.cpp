/*
 * Drives a PetTab through its own widgets and through the store behind it: needs written to the
 * companion must reach the hint line at once, and clicks must come back as needsChanged signals or
 * as the shown flag of recordingPet. The hint rule is checked apart, as a static function that
 * needs no widget. A check of the shown flag only means something if it was false before the
 * click, so the tests clear or assert it first.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "panel/ActToggle.h"
#include "panel/GrowthView.h"
#include "panel/PersonaBar.h"
#include "panel/PetProfileCard.h"
#include "panel/PetTab.h"
#include "support/StoreFixture.h"

using namespace orvik;

namespace {

class PetTabTest : public test::StoreFixture {
protected:
    PetTabTest() { quietDesktop(); }
    ~PetTabTest() override { recordingPet.setVisible(false); }
};

}  // namespace

TEST(PetTabHint, FirstLowNeedOfEnergyBellyAndAffinity) {
    // A need counts as low at 20 and below: 20 gives a hint, 20.01 and 20.5 give none. With belly
    // 10 and energy 15 both low, energy is named although belly is lower.
    const struct {
        Needs needs;  // belly, energy, affinity, bond
        std::optional<QString> hint;
    } cases[] = {
        {Needs{10, 15, 50, 50}, QStringLiteral("困了，想歇一会儿")},
        {Needs{20, 50, 50, 50}, QStringLiteral("肚子空了，想吃一口")},
        {Needs{50, 20, 50, 50}, QStringLiteral("困了，想歇一会儿")},
        {Needs{50, 50, 20.5, 50}, std::nullopt},
        {Needs{50, 50, 20, 0}, QStringLiteral("有点想你摸摸它")},
        {Needs{21, 20.01, 100, 0}, std::nullopt},  // the bond is not looked at
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PetTab::needHint(c.needs), c.hint) << c.needs.belly << " " << c.needs.energy;
    }
}

TEST_F(PetTabTest, RowsInOrderAndTheHintFollowsTheNeeds) {
    PetStore& s = makeStore();
    s.companion().setNeeds(Needs{80, 80, 80, 10});
    PetTab tab(s);
    tab.show();
    EXPECT_TRUE(tab.hint()->isHidden());
    s.companion().setNeeds(Needs{10, 80, 80, 10});
    EXPECT_TRUE(tab.hint()->isVisible());
    EXPECT_EQ(tab.hint()->text(), "肚子空了，想吃一口");

    // y() is relative to the parent, so the care buttons are represented by the row that holds
    // them.
    const QList<QWidget*> order{tab.hint(),         tab.petButton()->parentWidget(),
                                tab.growth(),       tab.personaBar(),
                                tab.profileCard(),  tab.guardSwitch(),
                                tab.showPetButton()};
    for (qsizetype i = 1; i < order.size(); ++i) {
        EXPECT_LT(order[i - 1]->y(), order[i]->y()) << i;
    }
    EXPECT_EQ(tab.petButton()->parentWidget()->toolTip(), "点了会唤出桌面宠，不用再去右键");
}

TEST_F(PetTabTest, CareButtonsLookAfterThePetAndBringItOut) {
    PetStore& s = makeStore();
    PetTab tab(s);
    const struct {
        QPushButton* button;
        const char* text;
    } cases[] = {{tab.petButton(), "摸摸"}, {tab.feedButton(), "喂食"}, {tab.restButton(), "歇会儿"}};
    for (const auto& c : cases) {
        recordingPet.setVisible(false);
        QSignalSpy needs(&s.companion(), &CompanionState::needsChanged);
        EXPECT_EQ(c.button->text(), c.text);
        c.button->click();
        EXPECT_GE(needs.count(), 1) << c.text;
        EXPECT_TRUE(recordingPet.shown) << c.text;
    }
}

TEST_F(PetTabTest, ShowDesktopPetBringsItBackAndWritesNoSetting) {
    PetStore& s = makeStore();
    PetTab tab(s);
    ASSERT_FALSE(recordingPet.shown);
    EXPECT_EQ(tab.showPetButton()->text(), "显示桌面宠");
    tab.showPetButton()->click();
    EXPECT_TRUE(recordingPet.shown);
    // The pet is out, yet the stored choice still reads false.
    EXPECT_FALSE(SettingKeys::desktopPet.read());
}
