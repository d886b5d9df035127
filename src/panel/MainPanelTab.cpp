/*
 * Gives the panel's tabs their order, titles and symbols, and picks the tab to open on.
 * fromTitle() searches all() through title(), so the titles are written down only once.
 */
#include "panel/MainPanelTab.h"

namespace orvik::MainPanelTabs {

const QList<MainPanelTab>& all() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const QList<MainPanelTab> tabs{MainPanelTab::chat, MainPanelTab::monitor, MainPanelTab::pet};
    return tabs;
}

QString title(MainPanelTab tab) {
    switch (tab) {
        case MainPanelTab::chat:
            return QStringLiteral("对话");
        case MainPanelTab::monitor:
            return QStringLiteral("监控");
        case MainPanelTab::pet:
            return QStringLiteral("宠物");
    }
    // Each tab returns above; only a value outside the enum gets here.
    return {};
}

QString symbol(MainPanelTab tab) {
    switch (tab) {
        case MainPanelTab::chat:
            return QStringLiteral("bubble.left.and.bubble.right");
        case MainPanelTab::monitor:
            return QStringLiteral("chart.bar");
        case MainPanelTab::pet:
            return QStringLiteral("pawprint");
    }
    return {};
}

std::optional<MainPanelTab> fromTitle(const QString& text) {
    for (const MainPanelTab tab : all()) {
        if (title(tab) == text) {
            return tab;
        }
    }
    return std::nullopt;
}

MainPanelTab initial(const QProcessEnvironment& env) {
    // Tested first, so it wins over ORVIK_SHOW_PANEL: "1" here with "pet" there opens the monitor
    // tab.
    if (env.value(QStringLiteral("ORVIK_DRAWER")) == QLatin1String("1")) {
        return MainPanelTab::monitor;
    }
    const QString show = env.value(QStringLiteral("ORVIK_SHOW_PANEL")).toLower();
    if (show == QLatin1String("drawer")) {
        return MainPanelTab::monitor;
    }
    if (show == QLatin1String("pet")) {
        return MainPanelTab::pet;
    }
    return MainPanelTab::chat;
}

}  // namespace orvik::MainPanelTabs
