#pragma once

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <cmath>

// Shared drawing pieces of the built-in pets' frames: easing, soft glows that fade out completely within
// their radius, and the small props (bubbles, stars, hearts, notes, letters) both pets use. Every prop is a
// path of our own, never a font glyph, so the frames look the same on every machine.
namespace petart {

// The art is drawn in a square of kSide units, about the points the desktop pet shows at its default size:
// the frames are written at one pixel a unit, and again at kDenseFactor pixels a unit for the densest
// screens, which have two pixels to a point and would show the plain frames enlarged, and blurred.
inline constexpr int kSide = 256;
inline constexpr int kDenseFactor = 2;
inline constexpr double kPi = 3.14159265358979323846;

// One frame to draw: `t` runs over [0, 1) for a loop (so the frame after the last is the first again) and
// over [0, 1] for a one-shot (its last frame is the resting pose the loop goes back to).
struct Frame {
    double t = 0;
    int index = 0;
    int count = 1;
};

inline double clamp01(double v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}
inline double smooth(double v) {
    v = clamp01(v);
    return v * v * (3 - 2 * v);
}
// 0 outside [a, b], rising smoothly to 1 in the middle and back to 0 at b.
inline double bump(double t, double a, double b) {
    if (t <= a || t >= b) {
        return 0;
    }
    return std::sin(kPi * (t - a) / (b - a));
}
// 0 before a, 1 after b, smooth in between.
inline double ramp(double t, double a, double b) {
    return smooth((t - a) / (b - a));
}
inline double wave(double t, double cycles = 1, double phase = 0) {
    return std::sin(2 * kPi * (t * cycles + phase));
}
inline QColor alpha(QColor c, double a) {
    c.setAlphaF(float(clamp01(c.alphaF() * a)));
    return c;
}
inline QColor mix(const QColor& a, const QColor& b, double k) {
    k = clamp01(k);
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * k), float(a.greenF() + (b.greenF() - a.greenF()) * k),
        float(a.blueF() + (b.blueF() - a.blueF()) * k), float(a.alphaF() + (b.alphaF() - a.alphaF()) * k));
}

// A radial glow: `color` at `strength` in the centre, fading to nothing at `radius`.
void glow(QPainter& p, QPointF c, double radius, const QColor& color, double strength);
// A quadratic curve from `from` through the pull of `control` to `to`, stroked with round caps: closed and
// smiling eyes, brows.
void strokeCurve(QPainter& p, QPointF from, QPointF control, QPointF to, const QColor& color, double width);
// A round bubble with a rim, an inner sheen and a highlight.
void bubble(QPainter& p, QPointF c, double r, double opacity);
QPainterPath star(QPointF c, double outer, double inner, double turn = 0);
// A four-pointed twinkle with a glow.
void sparkle(QPainter& p, QPointF c, double r, const QColor& color, double opacity);
QPainterPath heart(QPointF c, double size);
// An eighth note, `size` its height.
void note(QPainter& p, QPointF c, double size, const QColor& color, double opacity, double tilt = 0);
// A "Z" drawn as one stroke, `size` its height.
void zee(QPainter& p, QPointF c, double size, const QColor& color, double opacity);
// An exclamation mark in a glowing round badge.
void exclaim(QPainter& p, QPointF c, double size, const QColor& badge, double opacity);

// The pets: each draws frame `f` of the named frame set onto a transparent canvas of kSide x kSide units.
// False for a frame set the pet does not know.
bool drawDeepSea(QPainter& p, const QString& set, const Frame& f);
bool drawStarGirl(QPainter& p, const QString& set, const Frame& f);

}  // namespace petart
