/*
 * Paints the glows and small props with QPainter paths and gradients. Those that paint,
 * strokeCurve aside, return early when nothing would be visible, and all of them save and restore
 * the painter, so the caller's pen, brush and transform survive. star and heart only build a path
 * and leave the colour to the caller. Sparkles, notes, letters and badges lay a glow under their
 * own shape.
 */
#include <QRadialGradient>

#include "PetArt.h"

namespace petart {

// strength may exceed 1, since alpha clamps each stop separately. A strength of 1.28 gives a
// centre at 1 and 0.70 at the next stop, so a stronger light widens the bright core instead of
// overflowing.
void glow(QPainter& p, QPointF c, double radius, const QColor& color, double strength) {
    if (radius <= 0 || strength <= 0) {
        return;
    }
    QRadialGradient g(c, radius);
    // A smooth fall-off: no ring and nothing left at the rim.
    g.setColorAt(0, alpha(color, strength));
    g.setColorAt(0.35, alpha(color, strength * 0.55));
    g.setColorAt(0.7, alpha(color, strength * 0.15));
    g.setColorAt(1, alpha(color, 0));
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, radius, radius);
    p.restore();
}

// The curve reaches only halfway towards the control point. With both ends at y = 5 and the
// control at -12, its middle is at -3.5, so the control has to overshoot the wanted peak.
void strokeCurve(QPainter& p, QPointF from, QPointF control, QPointF to, const QColor& color, double width) {
    QPainterPath curve;
    curve.moveTo(from);
    curve.quadTo(control, to);
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(curve);
    p.restore();
}

// opacity must lie within 0 to 1, as it goes into fromRgbF here without a clamp.
void bubble(QPainter& p, QPointF c, double r, double opacity) {
    if (opacity <= 0.01 || r <= 0.3) {
        return;
    }
    p.save();
    QRadialGradient fill(c + QPointF(-r * 0.3, -r * 0.35), r * 1.2);
    // The fill is thinnest at three quarters of the gradient and strongest at its end, which makes
    // the bubble look hollow.
    fill.setColorAt(0, QColor::fromRgbF(0.85f, 0.98f, 1.0f, float(0.25 * opacity)));
    fill.setColorAt(0.75, QColor::fromRgbF(0.55f, 0.88f, 1.0f, float(0.12 * opacity)));
    fill.setColorAt(1, QColor::fromRgbF(0.6f, 0.92f, 1.0f, float(0.45 * opacity)));
    p.setBrush(fill);
    // The floor keeps small rims visible: a radius of 4.5 would give 0.54 and gets 1.
    p.setPen(QPen(QColor::fromRgbF(0.78f, 0.97f, 1.0f, float(0.85 * opacity)), std::max(1.0, r * 0.12)));
    p.drawEllipse(c, r, r);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(1, 1, 1, float(0.9 * opacity)));
    p.drawEllipse(c + QPointF(-r * 0.38, -r * 0.4), r * 0.26, r * 0.2);
    p.restore();
}

QPainterPath star(QPointF c, double outer, double inner, double turn) {
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        // Ten corners, 36 degrees apart, alternate between outer and inner, the first pointing
        // straight up. turn is in radians.
        const double a = -kPi / 2 + turn + i * kPi / 5;
        const double r = i % 2 == 0 ? outer : inner;
        const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0) {
            path.moveTo(pt);
        } else {
            path.lineTo(pt);
        }
    }
    path.closeSubpath();
    return path;
}

void sparkle(QPainter& p, QPointF c, double r, const QColor& color, double opacity) {
    if (opacity <= 0.01 || r <= 0.3) {
        return;
    }
    glow(p, c, r * 1.6, color, 0.45 * opacity);
    QPainterPath path;
    path.moveTo(c.x(), c.y() - r);
    // Using the centre as control for all four sides pulls them inwards, leaving four thin points.
    path.quadTo(c.x(), c.y(), c.x() + r, c.y());
    path.quadTo(c.x(), c.y(), c.x(), c.y() + r);
    path.quadTo(c.x(), c.y(), c.x() - r, c.y());
    path.quadTo(c.x(), c.y(), c.x(), c.y() - r);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(QColor(255, 255, 255), opacity));
    p.drawPath(path);
    p.restore();
}

// Goes from the bottom tip up the left side to the notch and mirrors back down the right. Size 12
// puts the tip 6 below c and the notch 2.4 above it; left and right numbers must change in pairs.
QPainterPath heart(QPointF c, double size) {
    const double s = size / 2;
    QPainterPath path;
    path.moveTo(c.x(), c.y() + s);
    path.cubicTo(c.x() - s * 1.1, c.y() + s * 0.25, c.x() - s * 1.15, c.y() - s * 0.85, c.x() - s * 0.5,
                 c.y() - s * 0.85);
    path.cubicTo(c.x() - s * 0.18, c.y() - s * 0.85, c.x(), c.y() - s * 0.6, c.x(), c.y() - s * 0.4);
    path.cubicTo(c.x(), c.y() - s * 0.6, c.x() + s * 0.18, c.y() - s * 0.85, c.x() + s * 0.5,
                 c.y() - s * 0.85);
    path.cubicTo(c.x() + s * 1.15, c.y() - s * 0.85, c.x() + s * 1.1, c.y() + s * 0.25, c.x(), c.y() + s);
    path.closeSubpath();
    return path;
}

void note(QPainter& p, QPointF c, double size, const QColor& color, double opacity, double tilt) {
    if (opacity <= 0.01) {
        return;
    }
    p.save();
    p.translate(c);
    p.rotate(tilt);
    const QColor ink = alpha(color, opacity);
    glow(p, QPointF(0, 0), size * 0.9, color, 0.35 * opacity);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // The head's slant has its own save and restore, so the stem and flag turn with tilt alone.
    p.save();
    p.translate(-size * 0.12, size * 0.32);
    p.rotate(-22);
    p.drawEllipse(QPointF(0, 0), size * 0.22, size * 0.16);
    p.restore();
    p.setPen(QPen(ink, std::max(1.2, size * 0.09), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(size * 0.08, size * 0.3), QPointF(size * 0.08, -size * 0.45));
    QPainterPath flag;
    flag.moveTo(size * 0.08, -size * 0.45);
    flag.cubicTo(size * 0.2, -size * 0.3, size * 0.42, -size * 0.25, size * 0.34, -size * 0.02);
    p.setBrush(Qt::NoBrush);
    p.drawPath(flag);
    p.restore();
}

void zee(QPainter& p, QPointF c, double size, const QColor& color, double opacity) {
    if (opacity <= 0.01) {
        return;
    }
    const double h = size / 2;
    QPainterPath z;
    // One open path of three strokes: separate lines would overlap at the corners and show there
    // while the letter is translucent. The width is 0.8 of size, so 18 gives 14.4.
    z.moveTo(c.x() - h * 0.8, c.y() - h);
    z.lineTo(c.x() + h * 0.8, c.y() - h);
    z.lineTo(c.x() - h * 0.8, c.y() + h);
    z.lineTo(c.x() + h * 0.8, c.y() + h);
    p.save();
    glow(p, c, size, color, 0.3 * opacity);
    p.setBrush(Qt::NoBrush);
    p.setPen(
        QPen(alpha(color, opacity), std::max(1.5, size * 0.17), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(z);
    p.restore();
}

void exclaim(QPainter& p, QPointF c, double size, const QColor& badge, double opacity) {
    if (opacity <= 0.01) {
        return;
    }
    p.save();
    glow(p, c, size * 1.1, badge, 0.55 * opacity);
    p.setPen(QPen(alpha(QColor(255, 255, 255), opacity), std::max(1.5, size * 0.07)));
    p.setBrush(alpha(badge, opacity));
    // size is the badge's diameter: 30 gives a radius of 15, with the glow reaching out to 33.
    p.drawEllipse(c, size * 0.5, size * 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(QColor(255, 255, 255), opacity));
    QPainterPath bar;
    // The bar narrows downwards, from 4.8 to 2.7 wide at size 30, and leaves a gap above the dot.
    bar.moveTo(c.x() - size * 0.08, c.y() - size * 0.3);
    bar.lineTo(c.x() + size * 0.08, c.y() - size * 0.3);
    bar.lineTo(c.x() + size * 0.045, c.y() + size * 0.08);
    bar.lineTo(c.x() - size * 0.045, c.y() + size * 0.08);
    bar.closeSubpath();
    p.drawPath(bar);
    p.drawEllipse(QPointF(c.x(), c.y() + size * 0.22), size * 0.065, size * 0.065);
    p.restore();
}

}  // namespace petart
