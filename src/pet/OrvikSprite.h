#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QString>

#include "sprite/SpriteTexture.h"

namespace orvik {

// The vector creature shown for a pet without any frames: glow, tail fin, body, belly, eye and highlight,
// facing left, laid out in a 130 x 120 point frame, tinted with a mood colour. At its design size the tilted
// tail fin reaches past the frame's right edge, so the whole drawing is scaled down about the centre just
// enough for the fin to end inside (fitScale()); the blurred glow fades out towards the frame's edges.
struct OrvikSprite {
    static constexpr double kWidth = 130;
    static constexpr double kHeight = 120;
    // Room kept between the drawing's outermost point and the frame's edge, for its antialiased edge.
    static constexpr double kInset = 2;

    QColor tint;

    // The factor the design is drawn at so that every layer but the glow lies within kInset of the frame.
    static double fitScale();

    // Draws the creature centred in a `canvas` of 130 x 120 points (y down), scaled by fitScale(), with the
    // named colours resolved for `palette`'s appearance. The glow is blurred within `canvas` and fades to
    // nothing at its edges.
    void paint(QPainter& painter, const QRectF& canvas, const QPalette& palette) const;
    // The creature alone in an image of 130 x 120 points at `scale` pixels per point; null when no image can
    // be made.
    QImage render(double scale, const QPalette& palette) const;
};

// The creature tinted with the mood's accent colour, rendered at scale 2 (260 x 240 pixels) with the
// application palette's appearance. The texture keeps the default filtering. Null when rendering fails.
// Nothing is cached.
SpriteTexturePtr orvikTexture(const QString& mood);

}  // namespace orvik
