#include "panel/MonitorTab.h"

#include <QVBoxLayout>

#include "panel/TabColumn.h"

namespace orvik {

MonitorTab::MonitorTab(PetStore& /*store*/, QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("monitorTab"));
    column_ = TabColumn::install(this);
    column_->addStretch(1);
}

}  // namespace orvik
