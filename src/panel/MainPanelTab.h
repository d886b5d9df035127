#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <optional>

namespace orvik {

// The panel's three tabs, in the tab bar's order.
enum class MainPanelTab { chat, monitor, pet };

namespace MainPanelTabs {

const QList<MainPanelTab>& all();
// The tab's title, which is also its raw value: "对话", "监控", "宠物".
QString title(MainPanelTab tab);
// The symbol of its tab-bar button.
QString symbol(MainPanelTab tab);
// The tab with that title exactly; none for any other text.
std::optional<MainPanelTab> fromTitle(const QString& title);

// The tab the panel opens on: ORVIK_DRAWER exactly "1" gives the monitor tab; else ORVIK_SHOW_PANEL,
// lower-cased and untrimmed, "drawer" the monitor tab and "pet" the pet tab; anything else the chat tab.
MainPanelTab initial(const QProcessEnvironment& env);

}  // namespace MainPanelTabs
}  // namespace orvik
