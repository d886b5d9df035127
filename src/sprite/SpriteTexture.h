#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <memory>
#include <mutex>

namespace orvik {

enum class TextureFiltering { linear, nearest };

class SpriteTexture;
using SpriteTexturePtr = std::shared_ptr<SpriteTexture>;

// An image, or a part of one, that sprite nodes draw. Textures are shared by reference: the frame cache hands
// the same texture to several scenes, and switching one to nearest filtering switches it everywhere.
//
// The part is given in unit texture coordinates: the whole image is (0, 0, 1, 1) with the origin at the
// bottom-left corner, y pointing up, like the rest of the sprite layer.
class SpriteTexture {
public:
    // A texture of the whole image; null when the image is null.
    static SpriteTexturePtr fromImage(QImage image);

    // The part `unitRect` of this texture (unit coordinates relative to this texture, origin bottom-left),
    // clipped to it. A new texture starts with linear filtering, like one made from an image.
    SpriteTexturePtr subTexture(const QRectF& unitRect) const;

    // The part of the image this texture covers, in unit coordinates of the whole image (origin bottom-left).
    QRectF textureRect() const { return rect_; }
    // Size in points: the pixel size of the covered part.
    QSizeF size() const;
    // The covered part in image pixels, y counted from the top (what QPainter wants).
    QRectF sourcePixelRect() const;
    // The part of sourcePixelRect() that shows (see drawnPart). Measured once: drawing only this part of a
    // frame costs nothing for its clear rest.
    QRectF drawnPixelRect() const;
    // The smallest rectangle within `within` that holds every pixel of `image` with alpha above zero (image
    // premultiplied or not), with a border of up to two clear pixels round it (within `within`) for smooth
    // drawing to sample, as it would in the whole image; empty when no pixel shows.
    static QRect drawnPart(const QImage& image, QRect within);
    const QImage& image() const { return *image_; }
    // A copy of the covered part.
    QImage toImage() const;

    TextureFiltering filtering() const { return filtering_; }
    void setFiltering(TextureFiltering filtering) { filtering_ = filtering; }

    SpriteTexture(std::shared_ptr<const QImage> image, const QRectF& rect);

private:
    std::shared_ptr<const QImage> image_;
    QRectF rect_;
    TextureFiltering filtering_ = TextureFiltering::linear;
    // Textures are shared between scenes, and a scene may be drawn off the main thread.
    mutable std::once_flag drawnOnce_;
    mutable QRectF drawn_;
};

}  // namespace orvik
