/*
 * Stacks the header, tab bar, approval card and tab pages into a panel of fixed size, and keeps
 * them in step with the store and the settings. A chosen tab goes through setTab, a change in the
 * pending approvals through showApproval, and a font scale, theme or palette change through
 * restyle, which visits the existing widgets instead of building new ones. Signals from the header
 * and the pet tab are only forwarded, for the application to act on.
 */
#include "panel/PetView.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/SettingKeys.h"
#include "panel/ApprovalCard.h"
#include "panel/ChatTab.h"
#include "panel/MonitorTab.h"
#include "panel/PanelHeader.h"
#include "panel/PanelTabBar.h"
#include "panel/PetTab.h"
#include "platform/UserDefaults.h"
#include "store/PetStore.h"
#include "ui/PanelStyle.h"

namespace orvik {

// A visible height of 600 gives 480; one of 900 would give 780 and is held at 580.
int PetView::panelHeight(std::optional<int> visibleScreenHeight) {
    if (!visibleScreenHeight) {
        return kMaxHeight;
    }
    return std::min(*visibleScreenHeight - 120, kMaxHeight);
}

PetView::PetView(PetStore& store, std::shared_ptr<PetScene> popoverScene, QWidget* parent)
    : QWidget(parent),
      store_(&store),
      tab_(MainPanelTabs::initial(QProcessEnvironment::systemEnvironment())) {
    setObjectName(QStringLiteral("petView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    header_ = new PanelHeader(store, std::move(popoverScene), this);
    column->addWidget(header_);
    tabBar_ = new PanelTabBar(tab_, this);
    column->addWidget(tabBar_);
    card_ = new ApprovalCard(store, this);
    column->addWidget(card_);

    tabs_ = new QStackedWidget(this);
    chatTab_ = new ChatTab(store, tabs_);
    monitorTab_ = new MonitorTab(store, tabs_);
    petTab_ = new PetTab(store, tabs_);
    // The pages must be added in the order of MainPanelTabs::all(), because setTab uses a tab's
    // position in that list as the page index.
    tabs_->addWidget(chatTab_);
    tabs_->addWidget(monitorTab_);
    tabs_->addWidget(petTab_);
    column->addWidget(tabs_, 1);

    connect(header_, &PanelHeader::settingsRequested, this, &PetView::settingsRequested);
    connect(petTab_, &PetTab::createStudioRequested, this, &PetView::createStudioRequested);
    connect(petTab_, &PetTab::studioEditRequested, this, &PetView::studioEditRequested);
    connect(tabBar_, &PanelTabBar::tabSelected, this, &PetView::setTab);
    connect(&store.monitor(), &MonitorState::pendingApprovalChanged, this, &PetView::showApproval);
    // The signal reports whichever setting changed, so the key is compared first; other settings
    // must not cost a pass over the whole widget tree.
    connect(&UserDefaults::shared(), &UserDefaults::changed, this, [this](const QString& key) {
        if (key == SettingKeys::fontScale.name || key == SettingKeys::themeColor.name) {
            restyle();
        }
    });

    // The first display uses the same methods as later changes, and they need the tab bar, card
    // and pages made above.
    setTab(tab_);
    showApproval();
    fitHeight();
    restyle();
}

PetView::~PetView() = default;

void PetView::setTab(MainPanelTab tab) {
    tab_ = tab;
    tabBar_->setSelected(tab);
    tabs_->setCurrentIndex(int(MainPanelTabs::all().indexOf(tab)));
}

// Fetches the whole list each time, so it does not matter what changed. Once the store is gone the
// list is empty, which also hides the card.
void PetView::showApproval() {
    const QList<PermRequest> waiting =
        store_ != nullptr ? store_->monitor().pendingApprovals() : QList<PermRequest>{};
    card_->setRequests(waiting);
    card_->setVisible(!waiting.isEmpty());
}

void PetView::fitHeight() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const std::optional<int> visible =
        screen != nullptr ? std::optional(screen->availableGeometry().height()) : std::nullopt;
    setFixedSize(kWidth, panelHeight(visible));
}

// The search is recursive, so widgets nested inside the tabs are re-styled too, each by its own
// restyle().
void PetView::restyle() {
    // Re-styling sets the children's palettes, which must not start another round.
    if (restyling_) {
        return;
    }
    restyling_ = true;
    // A view may rebuild part of itself as it re-styles: the children found before may be gone by their turn.
    QList<QPointer<QWidget>> children;
    for (QWidget* child : findChildren<QWidget*>()) {
        children << child;
    }
    for (const QPointer<QWidget>& child : children) {
        // A child destroyed meanwhile leaves a null pointer here, and the cast of null gives null,
        // so it is skipped like a widget that is not Restylable.
        if (auto* styled = dynamic_cast<Restylable*>(child.data())) {
            styled->restyle();
        }
    }
    update();
    restyling_ = false;
}

void PetView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), PanelStyle::resolve(Color::abyss(), *this));
}

void PetView::showEvent(QShowEvent* event) {
    // The screen's usable height may have changed while the panel was closed.
    fitHeight();
    QWidget::showEvent(event);
}

void PetView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A palette change caused by restyle() itself also arrives here and ends at the restyling_
    // flag.
    if (event->type() == QEvent::PaletteChange) {
        restyle();
    }
}

}  // namespace orvik
