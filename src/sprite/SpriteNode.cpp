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

namespace {

// The smallest rectangle that holds every pixel of `image` with alpha above zero; empty when none has.
QRect drawnPart(const QImage& image) {
    int top = image.height();
    int bottom = -1;
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int first = 0;
        while (first < image.width() && qAlpha(line[first]) == 0) {
            ++first;
        }
        if (first == image.width()) {
            continue;
        }
        int last = image.width() - 1;
        while (qAlpha(line[last]) == 0) {
            --last;
        }
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Clear pixels kept round the drawn part: smooth drawing samples a pixel's neighbours, which must stay clear
// as they were in the whole frame.
constexpr int kClearBorder = 2;

}  // namespace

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
    const QRect drawn = drawnPart(image);
    const QRect place =
        drawn.isEmpty()
            ? QRect()
            : drawn.adjusted(-kClearBorder, -kClearBorder, kClearBorder, kClearBorder) & image.rect();
    QImage part = place == image.rect() ? std::move(image) : image.copy(place);
    scaled_.push_back({texture_, std::move(part), place});
    return &scaled_.back();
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
    // Images are stored top row first; flip the y-up node space back so the picture stands upright.
    QRectF target(up.x(), -(up.y() + up.height()), up.width(), up.height());
    if (pixelsPerPoint > 0 && !onScreen.isEmpty() && onScreen.width() * kScaledFrameRatio <= source.width() &&
        onScreen.height() * kScaledFrameRatio <= source.height()) {
        if (const ScaledFrame* scaled = scaledFrame(onScreen)) {
            if (scaled->place.isEmpty()) {
                return;  // a clear frame
            }
            image = &scaled->image;
            source = QRectF(scaled->image.rect());
            const double sx = target.width() / onScreen.width();
            const double sy = target.height() / onScreen.height();
            target = QRectF(target.x() + scaled->place.x() * sx, target.y() + scaled->place.y() * sy,
                            scaled->place.width() * sx, scaled->place.height() * sy);
        }
    }
    painter.save();
    painter.scale(1, -1);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, texture_->filtering() == TextureFiltering::linear);
    painter.drawImage(target, *image, source);
    painter.restore();
}

}  // namespace orvik
