#include "sprite/SpriteTexture.h"

namespace orvik {

SpriteTexture::SpriteTexture(std::shared_ptr<const QImage> image, const QRectF& rect)
    : image_(std::move(image)), rect_(rect) {}

SpriteTexturePtr SpriteTexture::fromImage(const QImage& image) {
    if (image.isNull()) {
        return nullptr;
    }
    // Premultiplied ARGB is what the raster painter blends fastest; convert once here, not on every frame.
    auto stored = std::make_shared<const QImage>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return std::make_shared<SpriteTexture>(std::move(stored), QRectF(0, 0, 1, 1));
}

SpriteTexturePtr SpriteTexture::subTexture(const QRectF& unitRect) const {
    const QRectF local = unitRect.normalized().intersected(QRectF(0, 0, 1, 1));
    const QRectF rect(rect_.x() + local.x() * rect_.width(), rect_.y() + local.y() * rect_.height(),
                      local.width() * rect_.width(), local.height() * rect_.height());
    return std::make_shared<SpriteTexture>(image_, rect);
}

QSizeF SpriteTexture::size() const {
    return {rect_.width() * image_->width(), rect_.height() * image_->height()};
}

QRectF SpriteTexture::sourcePixelRect() const {
    const double w = image_->width();
    const double h = image_->height();
    return {rect_.x() * w, (1.0 - rect_.y() - rect_.height()) * h, rect_.width() * w, rect_.height() * h};
}

QImage SpriteTexture::toImage() const {
    if (rect_ == QRectF(0, 0, 1, 1)) {
        return *image_;
    }
    return image_->copy(sourcePixelRect().toAlignedRect());
}

}  // namespace orvik
