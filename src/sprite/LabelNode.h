#pragma once

#include <QColor>
#include <QFont>

#include "sprite/SceneNode.h"

namespace orvik {

// A node that draws one line of plain text. The horizontal alignment places the text's left edge, centre or
// right edge at the node's position; the vertical alignment places its baseline (the default), centre, top or
// bottom there.
class LabelNode : public SceneNode {
public:
    enum class HorizontalAlignment { left, center, right };
    enum class VerticalAlignment { baseline, center, top, bottom };

    explicit LabelNode(const QString& text = {});

    QString text() const { return text_; }
    void setText(const QString& text);
    // The font's family and weight; its size comes from fontSize.
    QFont font() const { return font_; }
    void setFont(const QFont& font);
    // Height of the font in scene points.
    double fontSize() const { return fontSize_; }
    void setFontSize(double points);
    QColor fontColor() const { return color_; }
    void setFontColor(const QColor& color);
    HorizontalAlignment horizontalAlignment() const { return hAlign_; }
    void setHorizontalAlignment(HorizontalAlignment alignment);
    VerticalAlignment verticalAlignment() const { return vAlign_; }
    void setVerticalAlignment(VerticalAlignment alignment);

protected:
    bool isDrawable() const override { return true; }
    QRectF contentBounds() const override;
    void paintContent(QPainter& painter) const override;

private:
    QFont effectiveFont() const;
    // Where the text's baseline starts, in y-down coordinates around the node's position.
    QPointF baselineOrigin() const;

    QString text_;
    QFont font_;
    double fontSize_ = 32.0;
    QColor color_ = Qt::white;
    HorizontalAlignment hAlign_ = HorizontalAlignment::center;
    VerticalAlignment vAlign_ = VerticalAlignment::baseline;
};

}  // namespace orvik
