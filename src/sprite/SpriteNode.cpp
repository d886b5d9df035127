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

QRectF SpriteNode::drawnBounds() const {
    const QRectF up = contentBounds();
    if (!texture_) {
        return up;
    }
    const QRectF source = texture_->sourcePixelRect();
    const QRectF drawn = texture_->drawnPixelRect();
    if (drawn.isEmpty() || source.isEmpty()) {
        return {};
    }
    // Image rows run down, node space runs up.
    const double left = (drawn.left() - source.left()) / source.width();
    const double right = (drawn.right() - source.left()) / source.width();
    const double top = (drawn.top() - source.top()) / source.height();
    const double bottom = (drawn.bottom() - source.top()) / source.height();
    return {up.x() + left * up.width(), up.y() + (1 - bottom) * up.height(), (right - left) * up.width(),
            (bottom - top) * up.height()};
}

const SpriteNode::ScaledFrame* SpriteNode::scaledFrame(QSize size) const {
    if (size != scaledSize_) {
        scaled_.clear();
        scaledSize_ = size;
    }
    const auto held = std::find_if(scaled_.begin(), scaled_.end(),
                                   [&](const ScaledFrame& f) { return f.texture.lock() == texture_; });
    if (held != scaled_.end()) {
        return &*held;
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
    const QRect place = SpriteTexture::drawnPart(image, image.rect());
    QImage part = place == image.rect() ? std::move(image) : image.copy(place);
    scaled_.push_back({texture_, std::move(part), place});
    return &scaled_.back();
}

void SpriteNode::paintContent(QPainter& painter) const {
    if (!texture_ || size_.isEmpty()) {
        return;
    }
    const QRectF up = contentBounds();
    QRectF source = texture_->sourcePixelRect();
    // A frame with at least half as many pixels again as it shows a side gains from a copy at its size (two
    // to three times quicker from twice to four times); one shown nearer its size or larger is drawn from
    // its own pixels, exactly as always.
    const SpriteScene* root = scene();
    const double pixelsPerPoint = root ? root->pixelsPerPoint() : 0;
    const QSize onScreen = (size_ * pixelsPerPoint).toSize();
    const ScaledFrame* scaled = pixelsPerPoint > 0 && !onScreen.isEmpty() &&
                                        onScreen.width() * kScaledFrameRatio <= source.width() &&
                                        onScreen.height() * kScaledFrameRatio <= source.height()
                                    ? scaledFrame(onScreen)
                                    : nullptr;
    // Only the part of the frame that shows is drawn, in its place: the clear rest costs nothing.
    const QImage* image = scaled ? &scaled->image : &texture_->image();
    const QRectF whole = scaled ? QRectF(QPointF(0, 0), QSizeF(onScreen)) : source;
    const QRectF part = scaled ? QRectF(scaled->place) : texture_->drawnPixelRect();
    if (part.isEmpty()) {
        return;  // a clear frame
    }
    source = scaled ? QRectF(scaled->image.rect()) : part;
    // Images are stored top row first; flip the y-up node space back so the picture stands upright.
    const double sx = up.width() / whole.width();
    const double sy = up.height() / whole.height();
    const QRectF target(up.x() + (part.x() - whole.x()) * sx,
                        -(up.y() + up.height()) + (part.y() - whole.y()) * sy, part.width() * sx,
                        part.height() * sy);
    painter.save();
    painter.scale(1, -1);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, texture_->filtering() == TextureFiltering::linear);
    painter.drawImage(target, *image, source);
    painter.restore();
}

}  // namespace orvik
