/*
 * Places and paints one line of text around the node's position. The setters store a value and
 * mark the content dirty. Both the bounds and the painting start from the same font and baseline
 * point, which are worked out in y-down coordinates and flipped to the node's y-up space at the
 * end.
 */
#include "sprite/LabelNode.h"

#include <QFontMetricsF>
#include <QPainter>

namespace orvik {

LabelNode::LabelNode(const QString& text) : text_(text) {}

void LabelNode::setText(const QString& text) {
    text_ = text;
    contentChanged();
}

void LabelNode::setFont(const QFont& font) {
    font_ = font;
    contentChanged();
}

void LabelNode::setFontSize(double points) {
    fontSize_ = points;
    contentChanged();
}

void LabelNode::setFontColor(const QColor& color) {
    color_ = color;
    contentChanged();
}

void LabelNode::setHorizontalAlignment(HorizontalAlignment alignment) {
    hAlign_ = alignment;
    contentChanged();
}

void LabelNode::setVerticalAlignment(VerticalAlignment alignment) {
    vAlign_ = alignment;
    contentChanged();
}

// Rounds to whole pixels, since Qt takes an int here: 12.6 becomes 13. The floor of 1 keeps sizes
// of 0 or less usable.
QFont LabelNode::effectiveFont() const {
    QFont font = font_;
    // Pixel size, so the text measures in scene points whatever the paint device's resolution.
    font.setPixelSize(std::max(1, qRound(fontSize_)));
    return font;
}

QPointF LabelNode::baselineOrigin() const {
    const QFontMetricsF metrics(effectiveFont());
    const double width = metrics.horizontalAdvance(text_);
    double x = 0;
    switch (hAlign_) {
        case HorizontalAlignment::left:
            x = 0;
            break;
        case HorizontalAlignment::center:
            x = -width / 2;
            break;
        case HorizontalAlignment::right:
            x = -width;
            break;
    }
    double y = 0;
    switch (vAlign_) {
        case VerticalAlignment::baseline:
            y = 0;
            break;
        case VerticalAlignment::center:
            // With ascent 24 and descent 8 this gives 8, so the text spans -16 to 16 around the
            // position.
            y = (metrics.ascent() - metrics.descent()) / 2;
            break;
        case VerticalAlignment::top:
            y = metrics.ascent();
            break;
        case VerticalAlignment::bottom:
            y = -metrics.descent();
            break;
    }
    return {x, y};
}

QRectF LabelNode::contentBounds() const {
    if (text_.isEmpty()) {
        return {};
    }
    const QFontMetricsF metrics(effectiveFont());
    const QPointF origin = baselineOrigin();
    // With width 100, ascent 24, descent 8 and the default alignment, y runs from -24 to 8 here,
    // and from -8 to 24 once flipped.
    const QRectF down(origin.x(), origin.y() - metrics.ascent(), metrics.horizontalAdvance(text_),
                      metrics.ascent() + metrics.descent());
    // Back to the node's y-up space; a little slack for glyphs that overhang their advance.
    return QRectF(down.x(), -down.bottom(), down.width(), down.height()).adjusted(-2, -2, 2, 2);
}

void LabelNode::paintContent(QPainter& painter) const {
    if (text_.isEmpty()) {
        return;
    }
    painter.save();
    // The painter arrives y-up; without this second flip the glyphs would stand on their heads.
    painter.scale(1, -1);
    painter.setFont(effectiveFont());
    painter.setPen(color_);
    painter.drawText(baselineOrigin(), text_);
    painter.restore();
}

}  // namespace orvik
