#pragma once

#include <QPainterPath>
#include <QRectF>

namespace orvik {

// The tail-fin shape of the vector pets: a triangle pointing left, its point at the middle of the left edge
// of the rectangle it fills and its base along the whole right edge. Rectangles are in y-down widget
// coordinates.
struct Triangle {
    static QPainterPath path(const QRectF& rect);
};

}  // namespace orvik
