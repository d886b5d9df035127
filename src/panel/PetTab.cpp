/*
 * Builds the pet tab's scrolling column and joins it to the store in both directions. A click on a
 * care button or the show-pet button calls one store action, while needsChanged from the companion
 * state brings the needs back through showNeeds, which feeds the needs card and decides whether
 * the hint is seen. The tab keeps no copy of the needs. Requests for the studio are passed on as
 * the tab's own signals.
 */
#include "panel/PetTab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <utility>

#include "panel/ActToggle.h"
#include "panel/GrowthView.h"
#include "panel/PersonaBar.h"
#include "panel/PetProfileCard.h"
#include "panel/TabColumn.h"
#include "store/PetStore.h"

namespace orvik {

// The order of the tests is the priority, and only one hint is given: energy 20 with belly 3 still
// gives the tired text, and belly gets its turn once energy is above 20.
std::optional<QString> PetTab::needHint(const Needs& needs) {
    if (needs.energy <= kLowNeed) {
        return QStringLiteral("困了，想歇一会儿");
    }
    if (needs.belly <= kLowNeed) {
        return QStringLiteral("肚子空了，想吃一口");
    }
    if (needs.affinity <= kLowNeed) {
        return QStringLiteral("有点想你摸摸它");
    }
    return std::nullopt;
}

PetTab::PetTab(PetStore& store, QWidget* parent) : QScrollArea(parent), store_(&store) {
    setObjectName(QStringLiteral("petTab"));
    column_ = TabColumn::install(this);
    // Read only after the column is installed: the controls below take this content widget as
    // their parent, so that they scroll with it.
    QWidget* content = widget();

    hint_ = PanelStyle::plainLabel(content, QStringLiteral("needHint"));
    hint_->setWordWrap(true);
    column_->addWidget(hint_);

    careRow_ = new QWidget(content);
    careRow_->setObjectName(QStringLiteral("careRow"));
    careRow_->setToolTip(QStringLiteral("点了会唤出桌面宠，不用再去右键"));
    auto* care = new QHBoxLayout(careRow_);
    care->setContentsMargins(0, 0, 0, 0);
    care->setSpacing(8);
    pet_ = new QPushButton(QStringLiteral("摸摸"), careRow_);
    feed_ = new QPushButton(QStringLiteral("喂食"), careRow_);
    rest_ = new QPushButton(QStringLiteral("歇会儿"), careRow_);
    for (QPushButton* button : {pet_, feed_, rest_}) {
        button->setAutoDefault(false);
        care->addWidget(button);
    }
    care->addStretch(1);
    column_->addWidget(careRow_);

    growth_ = new GrowthView(content);
    column_->addWidget(growth_);
    personas_ = new PersonaBar(store, content);
    column_->addWidget(personas_);
    profile_ = new PetProfileCard(store, content);
    column_->addWidget(profile_);
    guard_ = new ActToggle(store, content);
    column_->addWidget(guard_);
    auto* showRow = new QHBoxLayout;
    showPet_ = new QPushButton(QStringLiteral("显示桌面宠"), content);
    showPet_->setObjectName(QStringLiteral("showDesktopPet"));
    showPet_->setAutoDefault(false);
    showRow->addWidget(showPet_);
    showRow->addStretch(1);
    column_->addLayout(showRow);
    column_->addStretch(1);

    const std::pair<QPushButton*, void (PetStore::*)()> actions[] = {
        {pet_, &PetStore::petTapped},
        {feed_, &PetStore::feed},
        {rest_, &PetStore::rest},
        {showPet_, &PetStore::showDesktopPet},
    };
    // The lambda copies the member pointer, so it outlives the local table, and it looks at store_
    // on every click because the store may be destroyed before the tab.
    for (const auto& [button, action] : actions) {
        connect(button, &QPushButton::clicked, this, [this, action] {
            if (store_ != nullptr) {
                (store_.data()->*action)();
            }
        });
    }
    connect(personas_, &PersonaBar::createStudioRequested, this, &PetTab::createStudioRequested);
    connect(profile_, &PetProfileCard::studioEditRequested, this, &PetTab::studioEditRequested);
    connect(&store.companion(), &CompanionState::needsChanged, this, &PetTab::showNeeds);
    showNeeds();
    restyle();
}

// Reads the needs afresh from the store, so the constructor can call it for the first display just
// as the signal does later. Without a hint the label is hidden, not merely emptied, so it takes no
// room in the column.
void PetTab::showNeeds() {
    if (store_ == nullptr) {
        return;
    }
    const Needs& needs = store_->companion().needs();
    growth_->setNeeds(needs);
    const std::optional<QString> hint = needHint(needs);
    hint_->setText(hint.value_or(QString()));
    hint_->setVisible(hint.has_value());
}

// Styles only what the tab made itself; PetView's re-style searches all its descendants and so
// reaches the cards inside on its own.
void PetTab::restyle() {
    PanelStyle::styleScrollBar(verticalScrollBar(), *this);
    hint_->setFont(PanelStyle::font(12, QFont::Medium));
    PanelStyle::setTextColor(hint_, PanelStyle::resolve(Color::coral(), *this));
    for (QPushButton* button : {pet_, feed_, rest_, showPet_}) {
        PanelStyle::styleButton(button, *this, PanelStyle::ButtonLook::bordered,
                                PanelStyle::ButtonSize::small);
    }
}

}  // namespace orvik
