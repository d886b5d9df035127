#include "sprite/SpriteNode.h"

#include <QPainter>
#include <algorithm>

#include "sprite/SpriteScene.h"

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

const QImage* SpriteNode::scaledFrame(QSize size) const {
    if (size != scaledSize_) {
        scaled_.clear();
        scaledSize_ = size;
    }
    const auto held = std::find_if(scaled_.begin(), scaled_.end(),
                                   [&](const ScaledFrame& f) { return f.texture.lock() == texture_; });
    if (held != scaled_.end()) {
        return &held->image;
    }
    std::erase_if(scaled_, [](const ScaledFrame& f) { return f.texture.expired(); });
    const qsizetype bytes = qsizetype(size.width()) * size.height() * 4;
    if (qsizetype(scaled_.size() + 1) * bytes > kScaledFrameBytes) {
        return nullptr;  // a loop longer than the room: its later frames are drawn as they are
    }
    // Sampled as the full frame would be when drawn at this size: nearest pixels stay nearest pixels.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform,
                              texture_->filtering() == TextureFiltering::linear);
        painter.drawImage(QRectF(image.rect()), texture_->image(), texture_->sourcePixelRect());
    }
    ++framesScaled_;
    scaled_.push_back({texture_, std::move(image)});
    return &scaled_.back().image;
}

void SpriteNode::paintContent(QPainter& painter) const {
    if (!texture_ || size_.isEmpty()) {
        return;
    }
    const QRectF up = contentBounds();
    const QImage* image = &texture_->image();
    QRectF source = texture_->sourcePixelRect();
    // A frame with at least half as many pixels again as it shows a side gains from a copy at its size (two
    // to three times quicker from twice to four times); one shown nearer its size or larger is drawn from
    // its own pixels, exactly as always.
    const SpriteScene* root = scene();
    const double pixelsPerPoint = root ? root->pixelsPerPoint() : 0;
    const QSize onScreen = (size_ * pixelsPerPoint).toSize();
    if (pixelsPerPoint > 0 && !onScreen.isEmpty() && onScreen.width() * kScaledFrameRatio <= source.width() &&
        onScreen.height() * kScaledFrameRatio <= source.height()) {
        if (const QImage* scaled = scaledFrame(onScreen)) {
            image = scaled;
            source = QRectF(scaled->rect());
        }
    }
    // Images are stored top row first; flip the y-up node space back so the picture stands upright.
    painter.save();
    painter.scale(1, -1);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, texture_->filtering() == TextureFiltering::linear);
    const QRectF target(up.x(), -(up.y() + up.height()), up.width(), up.height());
    painter.drawImage(target, *image, source);
    painter.restore();
}

}  // namespace orvik
