#include "sprite/SpriteNode.h"

#include <QPainter>

namespace orvik {

SpriteNode::SpriteNode(SpriteTexturePtr texture) : texture_(std::move(texture)) {
    if (texture_) {
        size_ = texture_->size();
    }
}

void SpriteNode::setTexture(SpriteTexturePtr texture) {
    if (texture != texture_) {
        texture_ = std::move(texture);
        contentChanged();
    }
}

void SpriteNode::setSize(QSizeF size) {
    if (size != size_) {
        size_ = size;
        contentChanged();
    }
}

void SpriteNode::setAnchorPoint(QPointF anchor) {
    if (anchor != anchor_) {
        anchor_ = anchor;
        contentChanged();
    }
}

QRectF SpriteNode::contentBounds() const {
    return {-anchor_.x() * size_.width(), -anchor_.y() * size_.height(), size_.width(), size_.height()};
}

void SpriteNode::paintContent(QPainter& painter) const {
    if (!texture_ || size_.isEmpty()) {
        return;
    }
    const QRectF up = contentBounds();
    // Images are stored top row first; flip the y-up node space back so the picture stands upright.
    painter.save();
    painter.scale(1, -1);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, texture_->filtering() == TextureFiltering::linear);
    const QRectF target(up.x(), -(up.y() + up.height()), up.width(), up.height());
    painter.drawImage(target, texture_->image(), texture_->sourcePixelRect());
    painter.restore();
}

}  // namespace orvik
