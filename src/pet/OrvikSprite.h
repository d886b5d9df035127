#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QString>

#include "sprite/SpriteTexture.h"

namespace orvik {

// The vector creature shown for a pet without any frames: glow, tail fin, body, belly, eye and highlight,
// facing left, laid out in a 130 x 120 point frame, tinted with a mood colour. Rendered, the frame gets a
// margin all round, so the blurred glow fades out and the tilted tail fin ends inside the picture instead of
// being cut at its edge.
struct OrvikSprite {
    static constexpr double kWidth = 130;
    static constexpr double kHeight = 120;
    static constexpr double kMargin = 24;

    QColor tint;

    // Draws the creature centred in `canvas` at its design size (y down), with the named colours resolved for
    // `palette`'s appearance. The glow is blurred within `canvas` and fades to nothing at its edges.
    void paint(QPainter& painter, const QRectF& canvas, const QPalette& palette) const;
    // The creature alone in an image of (130 + 2 margins) x (120 + 2 margins) points at `scale` pixels per
    // point; null when no image can be made.
    QImage render(double scale, const QPalette& palette) const;
};

// The creature tinted with the mood's accent colour, rendered at scale 2 (356 x 336 pixels with the margins)
// with the application palette's appearance. The texture keeps the default filtering. Null when rendering
// fails. Nothing is cached.
SpriteTexturePtr orvikTexture(const QString& mood);

}  // namespace orvik
