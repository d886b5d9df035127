#include "panel/MonitorTab.h"

#include <QScrollBar>
#include <QVBoxLayout>

#include "panel/TabColumn.h"

namespace orvik {

MonitorTab::MonitorTab(PetStore& /*store*/, QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("monitorTab"));
    column_ = TabColumn::install(this);
    column_->addStretch(1);
}

void MonitorTab::restyle() {
    PanelStyle::styleScrollBar(verticalScrollBar(), *this);
}

}  // namespace orvik
