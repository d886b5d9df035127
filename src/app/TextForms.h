#pragma once

#include <QRectF>
#include <QString>

namespace orvik::TextForms {

// A double in the shortest form that reads back as the same number, with ".0" on whole values ("42.0",
// "12.5").
QString decimal(double value);
// "(x, y, width, height)" with each number in the form above.
QString rect(const QRectF& rect);

}  // namespace orvik::TextForms
