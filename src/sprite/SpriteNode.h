#pragma once

#include <QSizeF>

#include "sprite/SceneNode.h"
#include "sprite/SpriteTexture.h"

namespace orvik {

// A node that draws a texture stretched over its size, placed by its anchor point: (0, 0) puts the node's
// position at the texture's bottom-left corner, (0.5, 0.5) (the default) at its centre, (0.5, 0) at the
// middle of its bottom edge. Without a texture it draws nothing.
class SpriteNode : public SceneNode {
public:
    SpriteNode() = default;
    // Takes the texture's size.
    explicit SpriteNode(SpriteTexturePtr texture);

    SpriteTexturePtr texture() const { return texture_; }
    // Changing the texture keeps the node's size.
    void setTexture(SpriteTexturePtr texture);
    QSizeF size() const { return size_; }
    void setSize(QSizeF size);
    QPointF anchorPoint() const { return anchor_; }
    void setAnchorPoint(QPointF anchor);

protected:
    bool isDrawable() const override { return true; }
    QRectF contentBounds() const override;
    void paintContent(QPainter& painter) const override;

private:
    SpriteTexturePtr texture_;
    QSizeF size_;
    QPointF anchor_{0.5, 0.5};
};

}  // namespace orvik
