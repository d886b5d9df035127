/*
 * Turns a scroll area into a frameless, transparent column that scrolls only vertically, and hands
 * back the layout for the caller's rows.
 */
#include "panel/TabColumn.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace orvik::TabColumn {

QVBoxLayout* install(QScrollArea* area) {
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(12);
    // The area takes ownership of the column, which is why it is created without a parent.
    area->setWidget(column);
    column->setAutoFillBackground(false);  // setWidget turns it on; the panel shows through
    return layout;
}

}  // namespace orvik::TabColumn
