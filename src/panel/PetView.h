#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "panel/MainPanelTab.h"

class QStackedWidget;

namespace orvik {

class ApprovalCard;
class ChatTab;
class MonitorTab;
class PanelHeader;
class PanelTabBar;
class PetScene;
class PetStore;
class PetTab;

// The popover's root view: the header (the pet's picture, name, mood and chat state, the settings gear), the
// tab bar, the card of a tool call that waits for the user (on every tab) and the selected tab's content. It
// follows the store's fields and acts only through the store's intentions; font scale, theme and appearance
// changes re-style it in place, keeping the selected tab and what the tabs hold.
class PetView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 340;
    static constexpr int kMaxHeight = 580;

    // `popoverScene` is the desktop pet's scene for the header; none where there is no desktop pet.
    explicit PetView(PetStore& store, std::shared_ptr<PetScene> popoverScene = nullptr,
                     QWidget* parent = nullptr);
    ~PetView() override;

    // The panel's height for a main screen whose visible part is that high: 120 less, at most 580; 580
    // without a screen.
    static int panelHeight(std::optional<int> visibleScreenHeight);

    MainPanelTab tab() const { return tab_; }
    void setTab(MainPanelTab tab);

    PanelHeader* header() const { return header_; }
    PanelTabBar* tabBar() const { return tabBar_; }
    ApprovalCard* approvalCard() const { return card_; }
    ChatTab* chatTab() const { return chatTab_; }
    MonitorTab* monitorTab() const { return monitorTab_; }
    PetTab* petTab() const { return petTab_; }

    // Builds fonts and colours again from the settings and the appearance in force.
    void restyle();

signals:
    // The gear: the application opens the settings window for this panel's store.
    void settingsRequested();
    // The persona bar's "＋ 新建自定义宠物…" (the access refresh has started): the application binds the
    // studio to this panel's store, starts a new pet in it and shows it.
    void createStudioRequested();
    // The profile card's "对话改…": the application opens the studio on the selected pet.
    void studioEditRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showApproval();
    void fitHeight();

    QPointer<PetStore> store_;
    MainPanelTab tab_;
    PanelHeader* header_ = nullptr;
    PanelTabBar* tabBar_ = nullptr;
    ApprovalCard* card_ = nullptr;
    QStackedWidget* tabs_ = nullptr;
    ChatTab* chatTab_ = nullptr;
    MonitorTab* monitorTab_ = nullptr;
    PetTab* petTab_ = nullptr;
    bool restyling_ = false;
};

}  // namespace orvik
