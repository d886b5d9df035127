#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

class QScreen;

namespace orvik {

// The desktop pet's window geometry as pure functions: placement, resizing, recovery into view, the throw's
// physics step and the stroll's plan and easing.
//
// Everything here works in "screen-up" coordinates: points with the origin at the bottom-left corner of the
// primary screen, x to the right and y upwards, so that gravity, the floor and "70 points above the bottom"
// read as they are meant. A rectangle's origin is its bottom-left corner. The one conversion to and from Qt's
// global coordinates (origin top-left, y down) is ScreenSpace below; the controller applies it once per read
// and once per write of the window frame.
namespace PetMotion {

inline constexpr double kBubbleArea = 130;
inline constexpr double kDefaultSide = 280;
inline constexpr double kKeepVisible = 48;
inline constexpr double kTickSeconds = 1.0 / 60;

// Halves away from zero, as every window coordinate is rounded.
double roundPt(double value);
QRectF snapped(const QRectF& frame);

// The pet's square side for a scale (280 without a store) and the panel around it: 32 points wider, with the
// bubble area above.
double petSide(std::optional<double> scale);
QSizeF panelSize(std::optional<double> scale);

// Bottom right of the visible frame: 16 points from the right edge, 70 above the bottom.
QRectF placedFrame(const QRectF& visibleFrame, QSizeF size);
// The new size keeps the right and the bottom edge.
QRectF resizedFrame(const QRectF& frame, QSizeF size);
// Moves the frame so that at least `keepVisible` points of its width and of its height overlap `visible`,
// whenever the visible rectangle is large enough for that.
QPointF recoveredOrigin(const QRectF& frame, const QRectF& visible, double keepVisible);

// One 1/60 s step of a thrown panel: gravity, walls, ceiling, floor with friction and damping.
struct ThrowStep {
    QPointF origin;    // rounded, to be applied to the panel
    QPointF velocity;  // points per second after the step
    bool landed = false;
};
ThrowStep physicsStep(const QRectF& frame, QPointF velocity, const QRectF& visibleFrame);

// Below this speed a release only places the pet; the last movement per event times 55 gives the throw.
inline constexpr double kThrowThresholdPerEvent = 9;
inline constexpr double kEventsPerSecond = 55;
// The time between two drag events at that rate: the unit of the per-event movements.
inline constexpr double kEventIntervalMs = 1000.0 / kEventsPerSecond;
// The pointer's movement from one drag event to the next, per event interval, taken from the events' own
// times in ms: a busy event loop merges queued moves into one event that spans several intervals, and a slow
// hand must not read as a fast one. Events closer together than an interval, or without usable times (none,
// or not increasing), count the movement between them as one interval's.
QPointF movePerEvent(QPointF from, quint64 fromMs, QPointF to, quint64 toMs);
// The last movement throws only when the hand was still moving at the release: a release this long after the
// last drag event follows a hold, and the pet is dropped where it is.
inline constexpr qint64 kThrowWindowMs = 100;
inline constexpr double kMinThrowSpeed = 200;
inline constexpr double kDragThreshold = 3;

// The scroll distance of one wheel notch in points: what a precise device (a touchpad) reports for the same
// motion. The pet grows 0.003 of scale per point scrolled, so a notch counts as much as that stroke would.
inline constexpr double kPointsPerWheelNotch = 10;

// The signed distance of a random stroll from where the panel stands, or none when there is too little room.
// `reverse` is the fair coin that turns the pet round when it has room on both sides; `candidate` the
// distance drawn uniformly from 140...380.
std::optional<double> strollDelta(const QRectF& frame, const QRectF& visibleFrame, bool reverse,
                                  double candidate);
// Seconds a stroll of `dx` takes at `speed`, kept within 1.2...6.
double strollDuration(double dx, double speed);
// Quadratic ease-in-out of the stroll's progress t in 0...1.
double easeInOut(double t);
// A walk of 8 points or less is not worth starting.
inline constexpr double kMinStroll = 8;

}  // namespace PetMotion

// The one conversion between Qt's global coordinates and the screen-up coordinates of PetMotion: y is
// mirrored about the bottom edge of the primary screen.
namespace ScreenSpace {

// The bottom edge of the primary screen in Qt coordinates; 0 without any screen.
double primaryBottom();
QPointF toUp(QPointF qtGlobal);
QPointF fromUp(QPointF up);
QRectF toUp(const QRectF& qtGlobal);
QRectF fromUp(const QRectF& up);
// A screen's frame and visible frame (without panels and docks) in screen-up coordinates.
QRectF frameOf(const QScreen& screen);
QRectF visibleFrameOf(const QScreen& screen);

}  // namespace ScreenSpace
}  // namespace orvik
