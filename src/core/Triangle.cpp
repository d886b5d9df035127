/*
 * Traces a closed three-point outline from a rectangle's edges and vertical centre, keeping no
 * state between calls.
 */
#include "core/Triangle.h"

namespace orvik {

QPainterPath Triangle::path(const QRectF& rect) {
    QPainterPath path;
    path.moveTo(rect.left(), rect.center().y());
    path.lineTo(rect.right(), rect.top());
    path.lineTo(rect.right(), rect.bottom());
    path.closeSubpath();
    return path;
}

}  // namespace orvik
