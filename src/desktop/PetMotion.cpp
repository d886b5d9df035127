/*
 * Computes where the pet's panel goes and how it moves, and mirrors points and rectangles between
 * Qt's coordinates and screen-up ones. The motion functions keep no state: a throw goes on by
 * passing the origin and velocity of one step into the next until it reports landing. A stroll
 * takes its distance, its duration and its eased progress from three separate functions. Only the
 * conversions read something live, the screens' geometry.
 */
#include "desktop/PetMotion.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace orvik {

namespace PetMotion {

double roundPt(double value) {
    return std::round(value);
}

// Position and size are rounded separately, so the far edge can shift by a point: x 0.5 and width
// 10.5 end at 11, but become 1 and 11 and end at 12.
QRectF snapped(const QRectF& frame) {
    return QRectF(roundPt(frame.x()), roundPt(frame.y()), roundPt(frame.width()), roundPt(frame.height()));
}

double petSide(std::optional<double> scale) {
    return scale ? roundPt(*scale * 200) : kDefaultSide;
}

// The default side of 280 gives a panel of 312 by 410.
QSizeF panelSize(std::optional<double> scale) {
    const double side = petSide(scale);
    return QSizeF(roundPt(side + 32), roundPt(side + kBubbleArea));
}

QRectF placedFrame(const QRectF& vf, QSizeF size) {
    // In screen-up coordinates QRectF's top() is the minimum y and bottom() the maximum.
    const double x = roundPt(vf.right() - size.width() - 16);
    const double y = roundPt(vf.top() + 70);
    return QRectF(x, y, roundPt(size.width()), roundPt(size.height()));
}

// Growing from 312 to 352 wide with the right edge at 1904 moves x from 1592 to 1552. top() is the
// lower edge here, so the pet's floor stays put.
QRectF resizedFrame(const QRectF& f, QSizeF size) {
    return QRectF(roundPt(f.right() - size.width()), roundPt(f.top()), roundPt(size.width()),
                  roundPt(size.height()));
}

namespace {

// std::clamp is undefined when the lower bound exceeds the upper, so that case has to be caught
// first.
double keepWithin(double value, double lo, double hi) {
    if (lo > hi) {
        return value;  // too small to keep that much in view: leave it
    }
    return std::clamp(value, lo, hi);
}

}  // namespace

// For a visible width of 0 to 1920, a panel 312 wide and k of 48, x may lie between -264 and 1872.
QPointF recoveredOrigin(const QRectF& f, const QRectF& r, double k) {
    const double minX = r.left() + k - f.width();
    const double maxX = r.right() - k;
    const double minY = r.top() + k - f.height();
    const double maxY = r.bottom() - k;
    return QPointF(keepWithin(f.x(), minX, maxX), keepWithin(f.y(), minY, maxY));
}

// Gravity changes the velocity before the position is taken from it. The right wall is tested
// after the left and the floor after the ceiling, so in a space too small for the panel the later
// one decides.
ThrowStep physicsStep(const QRectF& f, QPointF vel, const QRectF& vf) {
    const double dt = kTickSeconds;
    vel.setY(vel.y() - 40);  // 2,400 points per second squared at 60 ticks a second
    double x = f.x() + vel.x() * dt;
    double y = f.y() + vel.y() * dt;
    if (x < vf.left()) {
        x = vf.left();
        vel.setX(vel.x() * -0.6);
    }
    if (x + f.width() > vf.right()) {
        x = vf.right() - f.width();
        vel.setX(vel.x() * -0.6);
    }
    if (y + f.height() > vf.bottom()) {
        y = vf.bottom() - f.height();
        vel.setY(vel.y() * -0.6);
    }
    if (y < vf.top()) {
        y = vf.top();
        vel.setX(vel.x() * 0.7);
        vel.setY(vel.y() * -0.5);
        // Small rebounds are cut off so that the panel comes to rest: hitting the floor at -120
        // would rebound at 60, which becomes 0. Without this, gravity would keep it hopping.
        if (std::abs(vel.y()) < 70) {
            vel.setY(0);
        }
    }
    ThrowStep step;
    step.origin = QPointF(roundPt(x), roundPt(y));
    step.velocity = vel;
    step.landed = y <= vf.top() + 1 && std::abs(vel.x()) < 8 && std::abs(vel.y()) < 8;
    return step;
}

// A move of 40 points in 40 ms counts as about 18.2 per interval. The early return also keeps the
// unsigned subtraction from wrapping and the divisor above zero.
QPointF movePerEvent(QPointF from, quint64 fromMs, QPointF to, quint64 toMs) {
    if (fromMs == 0 || toMs <= fromMs) {
        return to - from;
    }
    // Only ever slower: events stamped closer together than the interval (a stalled server catching up) say
    // nothing of a faster hand.
    return (to - from) * std::min(1.0, kEventIntervalMs / double(toMs - fromMs));
}

// The walk heads for the roomier side, or right when both are equal. With 500 points on the left,
// 300 on the right and a candidate of 350 the result is -350; reversed, the room of 292 limits it
// to 292.
std::optional<double> strollDelta(const QRectF& f, const QRectF& vf, bool reverse, double candidate) {
    const double left = f.x() - vf.left();
    const double right = vf.right() - f.width() - f.x();
    double direction = left > right ? -1 : 1;
    if (left > 180 && right > 180 && reverse) {
        direction = -direction;
    }
    // Stops 8 points short of the edge; a panel already past it has no room rather than a negative
    // one.
    const double room = std::max(0.0, (direction < 0 ? left : right) - 8);
    const double distance = std::min(candidate, room);
    if (distance <= 60) {
        return std::nullopt;
    }
    return direction * distance;
}

// The speed must be above zero. At 160, a walk of 344 points takes 2.15 seconds, while one of 80
// is stretched from 0.5 to 1.2.
double strollDuration(double dx, double speed) {
    return std::clamp(std::abs(dx) / speed, 1.2, 6.0);
}

// Two parabolas meet at 0.5 with equal value and slope, so the walk has no jerk midway: 0.25 gives
// 0.125 and 0.75 gives 0.875.
double easeInOut(double t) {
    t = std::clamp(t, 0.0, 1.0);
    if (t < 0.5) {
        return 2 * t * t;
    }
    const double u = 2 - 2 * t;
    return 1 - u * u / 2;
}

}  // namespace PetMotion

namespace ScreenSpace {

double primaryBottom() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) {
        return 0;
    }
    const QRect g = primary->geometry();
    // QRect::bottom() is one less than y plus height, which would shift every mirrored y by a
    // point.
    return g.y() + g.height();
}

QPointF toUp(QPointF p) {
    return QPointF(p.x(), primaryBottom() - p.y());
}
QPointF fromUp(QPointF p) {
    return QPointF(p.x(), primaryBottom() - p.y());
}

// The height is subtracted as well because the origin moves to the other horizontal edge: with the
// primary bottom at 1080, y 100 and height 400 give 580.
QRectF toUp(const QRectF& r) {
    return QRectF(r.x(), primaryBottom() - r.y() - r.height(), r.width(), r.height());
}
QRectF fromUp(const QRectF& r) {
    return toUp(r);
}  // the mirror is its own inverse

QRectF frameOf(const QScreen& screen) {
    return toUp(QRectF(screen.geometry()));
}
QRectF visibleFrameOf(const QScreen& screen) {
    return toUp(QRectF(screen.availableGeometry()));
}

}  // namespace ScreenSpace
}  // namespace orvik
