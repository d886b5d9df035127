#include "panel/PetTab.h"

#include <QScrollBar>
#include <QVBoxLayout>

#include "panel/ActToggle.h"
#include "panel/GrowthView.h"
#include "panel/TabColumn.h"
#include "store/PetStore.h"

namespace orvik {

PetTab::PetTab(PetStore& store, QWidget* parent) : QScrollArea(parent), store_(&store) {
    setObjectName(QStringLiteral("petTab"));
    column_ = TabColumn::install(this);

    growth_ = new GrowthView(widget());
    growth_->setNeeds(store.companion().needs());
    column_->addWidget(growth_);
    guard_ = new ActToggle(store, widget());
    column_->addWidget(guard_);
    column_->addStretch(1);

    connect(&store.companion(), &CompanionState::needsChanged, this, [this] {
        if (store_ != nullptr) {
            growth_->setNeeds(store_->companion().needs());
        }
    });
}

void PetTab::restyle() {
    PanelStyle::styleScrollBar(verticalScrollBar(), *this);
}

}  // namespace orvik
