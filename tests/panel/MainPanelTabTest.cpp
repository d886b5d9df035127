/*
 * Checks which tab the panel starts on for given environment variables, and the mapping between
 * tabs and their titles. Each environment is built by hand, so the process's own variables play no
 * part.
 */
#include <gtest/gtest.h>

#include "panel/MainPanelTab.h"

using namespace orvik;

TEST(MainPanelTab, InitialTabFollowsDrawerThenShowPanel) {
    struct Case {
        std::optional<const char*> drawer;
        std::optional<const char*> showPanel;
        MainPanelTab tab;
    };
    // ORVIK_DRAWER counts when it is exactly "1" and then wins, so "1" with "pet" opens monitor.
    // With "0" or "true" the decision passes to ORVIK_SHOW_PANEL, which ignores case and gives
    // chat for values it does not know.
    const Case cases[] = {
        {std::nullopt, std::nullopt, MainPanelTab::chat}, {"1", "pet", MainPanelTab::monitor},
        {" 1", std::nullopt, MainPanelTab::chat},  // nothing is trimmed
        {"true", std::nullopt, MainPanelTab::chat},       {std::nullopt, "Drawer", MainPanelTab::monitor},
        {std::nullopt, "PET", MainPanelTab::pet},         {std::nullopt, "pet ", MainPanelTab::chat},
        {std::nullopt, "chat", MainPanelTab::chat},       {std::nullopt, "1", MainPanelTab::chat},
        {"0", "drawer", MainPanelTab::monitor},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env;
        if (c.drawer) {
            env.insert("ORVIK_DRAWER", *c.drawer);
        }
        if (c.showPanel) {
            env.insert("ORVIK_SHOW_PANEL", *c.showPanel);
        }
        EXPECT_EQ(MainPanelTabs::initial(env), c.tab) << env.toStringList().join(' ').toStdString();
    }
}

TEST(MainPanelTab, TitlesAreTheRawValuesInTabBarOrder) {
    QStringList titles;
    for (const MainPanelTab tab : MainPanelTabs::all()) {
        titles << MainPanelTabs::title(tab);
        EXPECT_EQ(MainPanelTabs::fromTitle(MainPanelTabs::title(tab)), tab);
    }
    EXPECT_EQ(titles, (QStringList{"对话", "监控", "宠物"}));
    // The lookup wants the exact title: the enumerator's name or a trailing space gives no tab.
    EXPECT_FALSE(MainPanelTabs::fromTitle("chat"));
    EXPECT_FALSE(MainPanelTabs::fromTitle("对话 "));
}
