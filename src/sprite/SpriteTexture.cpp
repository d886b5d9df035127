/*
 * Holds a shared, immutable image plus a unit rectangle into it, so cutting a part out copies no
 * pixels. Unit coordinates have y up while image rows run down; sourcePixelRect() makes that flip,
 * and the measuring and copying code builds on it. The alpha scan for the drawn part runs on first
 * request and its result is kept.
 */
#include "sprite/SpriteTexture.h"

#include <algorithm>
#include <utility>

namespace orvik {

SpriteTexture::SpriteTexture(std::shared_ptr<const QImage> image, const QRectF& rect)
    : image_(std::move(image)), rect_(rect) {}

SpriteTexturePtr SpriteTexture::fromImage(QImage image) {
    if (image.isNull()) {
        return nullptr;
    }
    // Premultiplied ARGB is what the raster painter blends fastest; convert once here, not on every frame. A
    // freshly decoded frame is converted in its own pixels, without a second buffer.
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    auto stored = std::make_shared<const QImage>(std::move(image));
    return std::make_shared<SpriteTexture>(std::move(stored), QRectF(0, 0, 1, 1));
}

SpriteTexturePtr SpriteTexture::subTexture(const QRectF& unitRect) const {
    const QRectF local = unitRect.normalized().intersected(QRectF(0, 0, 1, 1));
    // Nested parts compose into whole-image units: within (0.5, 0, 0.5, 1), asking for (0.5, 0.5,
    // 0.5, 0.5) gives (0.75, 0.5, 0.25, 0.5).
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
    // The top row comes from the part's upper edge: y 0.25 and height 0.25 in a 100-row image
    // start at row 50.
    return {rect_.x() * w, (1.0 - rect_.y() - rect_.height()) * h, rect_.width() * w, rect_.height() * h};
}

QRect SpriteTexture::drawnPart(const QImage& image, QRect within) {
    within &= image.rect();
    int top = within.bottom() + 1;
    int bottom = -1;
    int left = within.right() + 1;
    int right = -1;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int first = within.left();
        while (first <= within.right() && qAlpha(line[first]) == 0) {
            ++first;
        }
        if (first > within.right()) {
            continue;
        }
        int last = within.right();
        // Needs no bounds check: the pixel at `first` is not clear, so the scan stops there at the
        // latest.
        while (qAlpha(line[last]) == 0) {
            --last;
        }
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (bottom < 0) {
        return {};
    }
    constexpr int kClearBorder = 2;
    return QRect(QPoint(left, top), QPoint(right, bottom))
               .adjusted(-kClearBorder, -kClearBorder, kClearBorder, kClearBorder) &
           within;
}

QRectF SpriteTexture::drawnPixelRect() const {
    std::call_once(drawnOnce_, [this] {
        const QRectF source = sourcePixelRect();
        // drawnPart() reads each pixel as a 32-bit QRgb, so other depths are converted first.
        const QImage pixels =
            image_->depth() == 32 ? *image_ : image_->convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QRect part = drawnPart(pixels, source.toAlignedRect());
        // The scan covered whole pixels, rounded outwards; intersecting trims the result back to a
        // fractional source edge.
        drawn_ = part.isEmpty() ? QRectF() : QRectF(part) & source;
    });
    return drawn_;
}

QImage SpriteTexture::toImage() const {
    if (rect_ == QRectF(0, 0, 1, 1)) {
        return *image_;
    }
    return image_->copy(sourcePixelRect().toAlignedRect());
}

}  // namespace orvik
