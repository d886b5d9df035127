/*
 * Hides a widget, detaches it and defers its deletion; null is ignored.
 */
#include "ui/DiscardLater.h"

#include <QWidget>

namespace orvik {

void discardLater(QWidget* widget) {
    if (widget == nullptr) {
        return;
    }
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

}  // namespace orvik
