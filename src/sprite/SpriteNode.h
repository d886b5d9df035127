#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <vector>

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

    // Frames of at least kScaledFrameRatio times the pixels a side that the node shows them at are drawn
    // from copies made once at their size on the screen (the node's size at the scene's pixels per point),
    // so each picture is a small blit instead of a fetch from all over the big frame. At most
    // kScaledFrameBytes of copies are kept, the first ones made; they go when the size on the screen changes
    // and with their frames. How many copies were made so far:
    static constexpr double kScaledFrameRatio = 1.5;
    static constexpr qsizetype kScaledFrameBytes = 32 * 1024 * 1024;
    int framesScaled() const { return framesScaled_; }

protected:
    bool isDrawable() const override { return true; }
    QRectF contentBounds() const override;
    QRectF drawnBounds() const override;
    void paintContent(QPainter& painter) const override;

private:
    struct ScaledFrame;
    // The copy of the texture at `size` pixels, made when there is room; null where the frame is drawn as it
    // is.
    const ScaledFrame* scaledFrame(QSize size) const;

    SpriteTexturePtr texture_;
    QSizeF size_;
    QPointF anchor_{0.5, 0.5};
    struct ScaledFrame {
        std::weak_ptr<const SpriteTexture> texture;
        // Only the part of the copy that holds pixels, with a clear border for smoothing to sample, and where
        // it lies in the whole copy.
        QImage image;
        QRect place;
    };
    mutable std::vector<ScaledFrame> scaled_;
    mutable QSize scaledSize_;
    mutable int framesScaled_ = 0;
};

}  // namespace orvik
