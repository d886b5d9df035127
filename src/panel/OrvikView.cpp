/*
 * Turns a mood and a clock value into one painted picture of the pet. paint() asks frameAt() for
 * the numbers of the moment, then paints from back to front: glow, spout, tail fin, body, eye.
 * paintGlow() also serves other pictures in the same design rectangle; it takes its disc from
 * glow(), whose image cache is the one thing kept between calls. That cache has no lock, so
 * painting from two threads at once would break it.
 */
#include "panel/OrvikView.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>

#include "core/Color.h"
#include "core/OrvikTheme.h"
#include "core/Triangle.h"

namespace orvik {

namespace {

// The fade reaches twice this far beyond the disc's edge on each side, so the glow image is 4 * 20
// = 80 points wider than the disc.
constexpr double kGlowBlur = 20;

bool isSleepy(const QString& mood) {
    return mood == QLatin1String("sleepy") || mood == QLatin1String("dreamy");
}

// Multiplies the alpha the colour already has, so calls add up: the glow colour at 0.3 with a
// coverage of 0.5 ends at 0.15.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// dx and dy shift the centre, with positive dy pointing down. With c at (65, 60), the eye's (10,
// 10, -30, -5) gives a square from (30, 50) to (40, 60).
QRectF centred(const QPointF& c, double w, double h, double dx = 0, double dy = 0) {
    return {c.x() - w / 2 + dx, c.y() - h / 2 + dy, w, h};
}

}  // namespace

OrvikView::Frame OrvikView::frameAt(const QString& mood, double t) {
    Frame f;
    if (isSleepy(mood)) {
        f.speed = 0.7;
        f.amplitude = 3;
        f.restOffset = 9;
    } else if (mood == QLatin1String("hype")) {
        f.speed = 2.6;
        f.amplitude = 9;
    } else {
        f.speed = 1.4;
        f.amplitude = 5;
    }
    // Bob and breath share one phase, so the body is tallest at the lowest point of its bob, y
    // growing downwards. The tail runs at twice that phase and swings two full times in each bob.
    const double phase = t * f.speed;
    f.bob = f.amplitude * std::sin(phase);
    f.breathe = std::sin(phase);
    f.tailWag = 10 * std::sin(2 * phase);
    // An awake eye closes for the first 0.16 seconds of each 4.2 seconds; a sleepy one stays
    // closed.
    f.blink = isSleepy(mood) || std::fmod(t, 4.2) < 0.16;
    f.spout =
        mood == QLatin1String("happy") || mood == QLatin1String("hype") || mood == QLatin1String("playful");
    for (int i = 0; i < 3; ++i) {
        // Brings the sine into 0 to 1, each drop 0.8 radians ahead of the one before. At t = 0 the
        // first drop has k = 0.5: height 13, opacity 0.725, lift 3.5.
        const double k = (std::sin(3 * t + 0.8 * i) + 1) / 2;
        f.drops[size_t(i)] = Drop{8 + 10 * k, 0.45 + 0.55 * k, 7 * k};
    }
    return f;
}

QImage OrvikView::glow(const QColor& color, double diameter, double scale) {
    // Drawn on every frame of an animation but changing only with the colour: the last few are kept.
    static QHash<QString, QImage> cache;
    // The key must hold everything that alters the pixels; the colour's alpha is part of rgba().
    const QString key = QStringLiteral("%1/%2/%3").arg(color.rgba()).arg(diameter).arg(scale);
    if (const auto hit = cache.constFind(key); hit != cache.constEnd()) {
        return *hit;
    }
    // Emptied as a whole at eight images, so no order of use has to be tracked.
    if (cache.size() >= 8) {
        cache.clear();
    }
    // Side is in points, the image in pixels: a diameter of 130 at scale 2 gives 210 points and
    // 420 pixels. At least one pixel is kept so that the painter gets a valid image.
    const double side = diameter + 4 * kGlowBlur;
    const int pixels = std::max(1, int(std::ceil(side * scale)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Set before the painter opens on the image, so that the drawing below can work in points.
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = diameter / 2;
    const double outer = radius + 2 * kGlowBlur;
    // A disc blurred by a Gaussian of half the blur radius: its edge falls off as the error function does.
    const double sigma = kGlowBlur / 2;
    QRadialGradient gradient(QPointF(side / 2, side / 2), outer);
    for (int i = 0; i <= 24; ++i) {
        const double r = outer * i / 24.0;
        // Coverage is one half exactly at the disc's radius. At the outer edge, four sigmas
        // further out, it is about 0.00003, so the gradient ends without a visible rim.
        const double coverage = 0.5 * std::erfc((r - radius) / (sigma * std::sqrt(2.0)));
        gradient.setColorAt(r / outer, withOpacity(color, coverage));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(QRectF(side / 2 - outer, side / 2 - outer, 2 * outer, 2 * outer));
    painter.end();
    cache.insert(key, image);
    return image;
}

void OrvikView::paintGlow(QPainter& painter, const QColor& accent, double diameter) {
    // The root of the determinant is the painter's scale even when it is rotated. It never drops
    // below 1: a picture drawn at 0.4 on a display of ratio 2 would give 0.8 and uses 1.
    const double scale = std::max(1.0, std::sqrt(std::abs(painter.deviceTransform().determinant())));
    const QImage disc = glow(withOpacity(accent, 0.3), diameter, scale);
    const QSizeF size = QSizeF(disc.size()) / disc.devicePixelRatio();
    // The image is larger than the design rectangle: for a diameter of 130 its corner lies at
    // (-40, -45), so a caller that wants no overhang has to clip.
    painter.drawImage(
        QRectF(QPointF(kDesignSize.width() - size.width(), kDesignSize.height() - size.height()) / 2, size),
        disc);
}

void OrvikView::paint(QPainter& painter, const QString& mood, double t, Appearance appearance) {
    const Frame f = frameAt(mood, t);
    const QColor accent = OrvikTheme::accent(mood).resolve(appearance);
    const QColor body = Color::orvikBody().resolve(appearance);
    const QColor foam = Color::foam().resolve(appearance);
    const QColor abyss = Color::abyss().resolve(appearance);
    const QPointF c(kDesignSize.width() / 2, kDesignSize.height() / 2);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    paintGlow(painter, accent, 130);

    if (f.spout) {
        // Painted before the creature's transform is set, so the drops keep their place while the
        // body bobs beneath them.
        const QPointF row = c + QPointF(-22, -42);
        for (int i = 0; i < 3; ++i) {
            const Drop& d = f.drops[size_t(i)];
            const QRectF drop = centred(row, 3, d.height, (i - 1) * 6.0, -d.lift);
            painter.setBrush(withOpacity(accent, d.opacity));
            painter.drawRoundedRect(drop, 1.5, 1.5);
        }
    }

    // The creature: stretched about its centre by the breath, then moved by the bob.
    painter.translate(0, f.restOffset + f.bob);
    // The transform added last acts first: the centre goes to the origin, is stretched there and
    // goes back, and only then does the bob apply. Without the two moves the stretch would also
    // shift the creature.
    painter.translate(c);
    painter.scale(1, 1 + 0.03 * f.breathe);
    painter.translate(-c);

    // Tail fin: laid out at the centre, moved out to the right and swung about the middle of its left edge
    // as laid out.
    {
        painter.save();
        const QRectF laid = centred(c, 30, 34);
        const QPointF pivot(laid.left(), laid.center().y());
        painter.translate(pivot);
        // The resting angle of 8 degrees and a wag of 10 either way give -2 to 18 degrees. The
        // save and restore around the fin keep this turn off the body, which is painted next and
        // covers the fin's inner end.
        painter.rotate(f.tailWag + 8);
        painter.translate(-pivot);
        painter.setBrush(withOpacity(accent, 0.9));
        painter.drawPath(Triangle::path(laid.translated(50, -4)));
        painter.restore();
    }

    const QRectF bodyRect = centred(c, 100, 62);
    QLinearGradient gradient(bodyRect.topLeft(), bodyRect.bottomLeft());
    gradient.setColorAt(0, body);
    gradient.setColorAt(1, accent);
    painter.setBrush(gradient);
    painter.drawEllipse(bodyRect);

    painter.setBrush(withOpacity(foam, 0.22));
    painter.drawEllipse(centred(c, 62, 24, 0, 13));

    painter.setBrush(abyss);
    painter.drawEllipse(centred(c, 10, 10, -30, -5));
    if (f.blink) {
        painter.drawRoundedRect(centred(c, 11, 2.5, -30, -3), 1.25, 1.25);
    } else {
        painter.setBrush(foam);
        painter.drawEllipse(centred(c, 3.2, 3.2, -31, -6));
    }
    painter.restore();
}

}  // namespace orvik
