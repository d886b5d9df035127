/*
 * Draws the rounded background that the footer's panels and chips put their own layouts on.
 */
#include "studio/PetStudioCard.h"

#include <QPainter>

#include "ui/PanelStyle.h"

namespace orvik {

PetStudioCard::PetStudioCard(Fill fill, double radius, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), radius_(radius) {}

QColor PetStudioCard::fillColor() const {
    // Calling an empty std::function would throw, so a missing fill gives an invalid colour.
    return fill_ ? fill_(*this) : QColor();
}

void PetStudioCard::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    PanelStyle::paintCard(painter, QRectF(rect()), fillColor(), radius_);
}

}  // namespace orvik
