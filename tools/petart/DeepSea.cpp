// 小蓬: a small glowing deep-sea creature facing left, with a glowing lure over its head, a blowhole it
// spouts from, a forked tail and soft side fins. Blue body, cyan light.

#include <QLinearGradient>
#include <QRadialGradient>
#include <algorithm>

#include "PetArt.h"

namespace petart {

// Each pet's helpers share names with the other's (Pose, kInk): a namespace of their own keeps them apart
// where the files are compiled as one unit (CMAKE_UNITY_BUILD).
namespace deepsea {
namespace {

const QPointF kRest(114, 146);  // where the body's centre sits in the canvas when nothing moves it

const QColor kInk(10, 22, 51);
const QColor kLight(95, 214, 255);
const QColor kCore(236, 255, 255);
const QColor kBlush(255, 143, 184);

// Everything that can vary in one drawing of the creature. The defaults are its calm, open-eyed
// look, so a frame set assigns just the fields it moves. The same pose goes to drawBody and to
// toCanvas, which keeps props attached to the moving body.
struct Pose {
    // Offset from kRest in canvas units. y grows downwards, so a negative value lifts the
    // creature.
    double x = 0, y = 0;
    double tilt = 0;  // degrees, nose up when positive
    double sx = 1, sy = 1;
    double tail = 0;   // degrees
    double fin = 0;    // degrees, pectoral fin flap
    double droop = 0;  // 0..1: fins and lure hang
    // Scales the aura, flank spots and lure light, and brightens the rims. drawBody treats a
    // negative value as 0.
    double glow = 1;
    // Below 0.2 the eye is drawn as a closed lid, and happyEyes overrides it altogether.
    double eyeOpen = 1;
    bool happyEyes = false;
    double look = 0;    // -1 left .. 1 right
    double lookUp = 0;  // -1 down .. 1 up
    double wide = 0;    // surprise
    double worry = 0;
    // Above 0.05 the mouth is an open ellipse and frown no longer has an effect.
    double mouthOpen = 0;
    bool frown = false;
    double blush = 0.35;
    // Colours the glow around the orb; the orb itself stays kCore.
    QColor lure = QColor(159, 246, 255);
};

// The outline starts and ends at the nose, (-76, 6). drawBody uses it three times, as fill, clip
// and rim, so a change here moves all three together.
QPainterPath bodyPath() {
    QPainterPath b;
    b.moveTo(-76, 6);
    b.cubicTo(-78, -44, -28, -58, 14, -52);
    b.cubicTo(52, -46, 74, -22, 72, 2);
    b.cubicTo(70, 30, 44, 50, 2, 53);
    b.cubicTo(-48, 56, -74, 42, -76, 6);
    b.closeSubpath();
    return b;
}

// The gradient runs from a deep blue at the root to a paler, more transparent tip. glowK affects
// the edge line alone: 1 gives an opacity of 0.80, and 1.6 gives 0.95.
void finFill(QPainter& p, const QPainterPath& path, QPointF from, QPointF to, double glowK) {
    QLinearGradient g(from, to);
    g.setColorAt(0, QColor(47, 127, 224, 240));
    g.setColorAt(1, QColor(127, 232, 255, 190));
    p.setBrush(g);
    p.setPen(QPen(alpha(QColor(170, 246, 255), 0.55 + 0.25 * glowK), 1.6));
    p.drawPath(path);
}

// The whole creature in its own coordinates (body centre at the origin), mapped by the pose.
void drawBody(QPainter& p, const Pose& s, const Frame& f) {
    const QPointF origin = kRest + QPointF(s.x, s.y);
    const double g = std::max(0.0, s.glow);

    // The aura, in canvas coordinates and kept inside the canvas so it fades out before any edge.
    const double room = std::min({origin.x(), kSide - origin.x(), origin.y(), kSide - origin.y()}) - 2;
    // At rest the origin is (114, 146), so room is 256 - 146 - 2 = 108 and the radius stays 100.
    // When the pose sinks by 20 units, room drops to 88 and the aura shrinks with it.
    glow(p, origin + QPointF(-6, 0), std::min(100.0, room), kLight, 0.30 * g);

    p.save();
    // A point is scaled first, then turned, then moved. toCanvas repeats this order, so the two
    // must change together or bubbles and badges come away from the body.
    p.translate(origin);
    p.rotate(s.tilt);
    p.scale(s.sx, s.sy);
    p.setRenderHint(QPainter::Antialiasing);

    // Tail, behind the body, turning about its root.
    p.save();
    // The root lies inside the body's right edge at x = 72, so the body painted later hides the
    // joint while the tail swings.
    p.translate(64, 0);
    p.rotate(s.tail);
    QPainterPath tail;
    tail.moveTo(0, -12);
    // Drooping lowers both tips: at droop 1 the upper one goes from -46 to -36 and the lower one
    // from 46 to 52.
    tail.cubicTo(18, -16, 30, -36, 50, -46 + 10 * s.droop);
    tail.cubicTo(44, -24, 38, -8, 32, 0);
    tail.cubicTo(38, 8, 44, 24, 50, 46 + 6 * s.droop);
    tail.cubicTo(30, 36, 18, 16, 0, 12);
    tail.closeSubpath();
    finFill(p, tail, QPointF(0, 0), QPointF(50, 0), g);
    p.restore();

    // Dorsal fin.
    p.save();
    p.translate(8, -50);
    // The fin trails the tail at 0.3 of its angle, so a tail swing of 20 degrees turns it by 6.
    p.rotate(10 * s.droop + 0.3 * s.tail);
    QPainterPath dorsal;
    dorsal.moveTo(-14, 2);
    dorsal.cubicTo(-8, -20, 14, -24, 26, -4);
    dorsal.cubicTo(14, -2, 0, 4, -14, 2);
    finFill(p, dorsal, QPointF(0, 0), QPointF(0, -20), g);
    p.restore();

    // Body with its gradient, a soft sheen and a glowing rim.
    const QPainterPath body = bodyPath();
    QLinearGradient fill(0, -56, 0, 54);
    fill.setColorAt(0, QColor(30, 72, 176));
    fill.setColorAt(0.5, QColor(44, 138, 228));
    fill.setColorAt(1, QColor(112, 214, 255));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(body);
    p.save();
    // The belly ellipse reaches y = 58, below the body's lowest point at 53, so it needs the clip.
    // The inner restore lifts the clip before the rim is stroked; otherwise the outer half of that
    // line would be cut off.
    p.setClipPath(body);
    QRadialGradient sheen(QPointF(-34, -30), 70);
    sheen.setColorAt(0, QColor(255, 255, 255, 70));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(sheen);
    p.drawEllipse(QPointF(-34, -30), 70, 70);
    // Belly.
    p.setBrush(QColor(205, 248, 255, 120));
    p.drawEllipse(QPointF(-16, 34), 62, 24);
    p.restore();
    p.setBrush(Qt::NoBrush);
    // The cap at 1.5 holds the rim's opacity to 0.9 when a pose glows more strongly.
    p.setPen(QPen(alpha(QColor(150, 240, 255), 0.45 + 0.3 * std::min(g, 1.5)), 2.2));
    p.drawPath(body);

    // Light spots along the flank, pulsing a little out of step.
    const QPointF spots[] = {{-6, 6}, {14, 2}, {34, 0}, {52, 6}, {24, 20}};
    for (int i = 0; i < 5; ++i) {
        // Offsets of 0.2 spread the five pulses evenly over one cycle. Each spot's light swings
        // between 0.6 and 1.0 of g, and one whole cycle per loop joins the last frame to the
        // first.
        const double k = g * (0.8 + 0.2 * wave(f.t, 1, 0.2 * i));
        glow(p, spots[i], 11, kLight, 0.7 * k);
        p.setPen(Qt::NoPen);
        p.setBrush(alpha(kCore, 0.9));
        p.drawEllipse(spots[i], 3.2, 3.2);
    }

    // Side fin, in front.
    p.save();
    p.translate(-4, 24);
    // The fin points to the right from its root, so a positive angle turns it down: full droop
    // adds 38 degrees.
    p.rotate(s.fin + 38 * s.droop);
    QPainterPath fin;
    fin.moveTo(0, 0);
    fin.cubicTo(10, -10, 34, -6, 42, 10);
    fin.cubicTo(30, 20, 12, 14, 0, 0);
    finFill(p, fin, QPointF(0, 0), QPointF(42, 10), g);
    p.restore();

    // Lure: a stalk from the forehead ending in a glowing orb; it hangs in front of the face when drooping.
    const double sway = 4 * wave(f.t, 1, 0.1);
    const QPointF root(-38, -46);
    // Full droop lowers the tip from -76 to -32, before sway, and the control points below sink
    // with it so the stalk bends over.
    const QPointF tip(-72 + sway * 0.5, -76 + 44 * s.droop + sway);
    QPainterPath stalk;
    stalk.moveTo(root);
    stalk.cubicTo(QPointF(-42, -78 + 10 * s.droop), QPointF(-62, -92 + 40 * s.droop), tip);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(58, 120, 214), 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(stalk);
    // The radius never falls under 22 * 0.6 = 13.2, so a dim lure loses strength without shrinking
    // to a dot.
    glow(p, tip, 22 * std::max(0.6, g), s.lure, 0.8 * g);
    p.setPen(Qt::NoPen);
    p.setBrush(kCore);
    p.drawEllipse(tip, 5.2, 5.2);

    // Face: blush, eye, brow, mouth.
    p.setBrush(alpha(kBlush, 0.6 * s.blush));
    p.drawEllipse(QPointF(-46, 12), 9, 5);
    const QPointF eye(-44, -10);
    // The order decides which eye wins: happy, then closed, then open. A happy pose may therefore
    // leave eyeOpen and the look fields at any value.
    if (s.happyEyes) {
        strokeCurve(p, eye + QPointF(-10, 5), eye + QPointF(0, -12), eye + QPointF(10, 5), kInk, 3.6);
    } else if (s.eyeOpen < 0.2) {
        strokeCurve(p, eye + QPointF(-10, 0), eye + QPointF(0, 8), eye + QPointF(10, 0), kInk, 3.2);
    } else {
        const double rx = 11 * (1 + 0.15 * s.wide);
        // Full surprise makes the eye 12.65 by 16.2 instead of 11 by 13.5. eyeOpen scales the
        // height alone, so the lids seem to close while the width stays.
        const double ry = 13.5 * (1 + 0.2 * s.wide) * s.eyeOpen;
        p.setPen(Qt::NoPen);
        // Only the gradient's centre follows the gaze; the ellipse stays put. lookUp is subtracted
        // because y grows downwards.
        QRadialGradient iris(eye + QPointF(s.look * 3, 6 - s.lookUp * 3), rx * 1.3);
        iris.setColorAt(0, QColor(58, 168, 255));
        iris.setColorAt(0.55, QColor(20, 52, 120));
        iris.setColorAt(1, kInk);
        p.setBrush(iris);
        p.drawEllipse(eye, rx, ry);
        const QPointF look(s.look * 3.5, -s.lookUp * 3);
        p.setBrush(Qt::white);
        // Both highlights shift with the gaze and flatten with eyeOpen, which keeps them inside a
        // half-closed eye.
        p.drawEllipse(eye + look + QPointF(-4, -5 * s.eyeOpen), 4.2 * (1 + 0.1 * s.wide), 4.2 * s.eyeOpen);
        p.drawEllipse(eye + look + QPointF(4, 5 * s.eyeOpen), 1.8, 1.8 * s.eyeOpen);
    }
    if (s.worry > 0.01) {
        p.setBrush(Qt::NoBrush);
        // worry doubles as the brow's opacity, so the brow fades in rather than popping up.
        p.setPen(QPen(alpha(kInk, s.worry), 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(eye + QPointF(-12, -20), eye + QPointF(8, -15 + 2 * s.worry));
    }
    const QPointF mouth(-66, 15);
    if (s.mouthOpen > 0.05) {
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawEllipse(mouth, 3.2 + 1.2 * s.mouthOpen, 2.5 + 3 * s.mouthOpen);
        p.setBrush(QColor(255, 130, 160));
        // The pink inside scales straight from mouthOpen, while the dark opening keeps a base
        // size, so a barely open mouth is almost all dark.
        p.drawEllipse(mouth + QPointF(0, 1.8 * s.mouthOpen), 2.2 * s.mouthOpen, 1.6 * s.mouthOpen);
    } else {
        QPainterPath m;
        // For a smile the ends sit above the control point and the line sags; for a frown the
        // signs flip and it arches.
        m.moveTo(mouth + QPointF(-6, s.frown ? 2 : -2));
        m.quadTo(mouth + QPointF(0, s.frown ? -4 : 4), mouth + QPointF(6, s.frown ? 2 : -1));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(m);
    }
    p.restore();
}

// Where a point of the creature's own coordinates lands in the canvas for a pose.
QPointF toCanvas(const Pose& s, QPointF local) {
    // With a default pose this only adds kRest: (6, -52) lands at (120, 94).
    QTransform m;
    m.translate(kRest.x() + s.x, kRest.y() + s.y);
    m.rotate(s.tilt);
    m.scale(s.sx, s.sy);
    return m.map(local);
}

// The point lies a little outside the drawn mouth at (-66, 15), so bubbles start in front of the
// face. At rest it is (42, 158).
QPointF mouthOf(const Pose& s) {
    return toCanvas(s, QPointF(-72, 12));
}

// A bubble rising from `from`, `phase` along its way (0 to 1), fading in and out at the ends.
void risingBubble(QPainter& p, QPointF from, double phase, double height, double r, double drift = 6) {
    // Callers rely on this guard: they pass staggered phases such as (t - 0.1 * i) * 1.3, which
    // are negative before a bubble's turn and above 1 after it.
    if (phase <= 0 || phase >= 1) {
        return;
    }
    // The sideways sine makes one full swing and is back at 0 at the top, so a bubble ends 8 units
    // left of its start and `height` above it.
    const QPointF at = from + QPointF(drift * std::sin(phase * 2 * kPi) - phase * 8, -phase * height);
    // The radius grows from 0.7 to 1.2 of r. The bubble fades in over the first 0.15 of its way
    // and out over the last quarter.
    bubble(p, at, r * (0.7 + 0.5 * phase), ramp(phase, 0, 0.15) * (1 - ramp(phase, 0.75, 1)));
}

// The water spout: a column from the blowhole, a crown of drops at its top and drops falling to both sides.
void spout(QPainter& p, QPointF hole, double k, double t) {
    if (k <= 0.01) {
        return;
    }
    const double height = 64 * k;
    const QPointF top = hole + QPointF(0, -height);
    QPainterPath column;
    column.moveTo(hole + QPointF(-5, 0));
    column.cubicTo(hole + QPointF(-6, -height * 0.5), top + QPointF(-9, 10), top + QPointF(-2, 0));
    column.lineTo(top + QPointF(2, 0));
    column.cubicTo(top + QPointF(9, 10), hole + QPointF(6, -height * 0.5), hole + QPointF(5, 0));
    column.closeSubpath();
    glow(p, top + QPointF(0, height * 0.3), 34, kLight, 0.35 * k);
    QLinearGradient water(hole, top);
    water.setColorAt(0, QColor(150, 230, 255, 200));
    water.setColorAt(1, QColor(230, 252, 255, 235));
    p.save();
    p.setPen(QPen(QColor(255, 255, 255, 180), 1.2));
    p.setBrush(water);
    p.drawPath(column);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 7; ++i) {
        // Seven drops fan out around straight up, -kPi / 2, to 3 * 0.42 = 1.26 radians on either
        // side. The 0.6 below flattens the fan into a crown.
        const double a = -kPi / 2 + (i - 3) * 0.42;
        const double spread = 10 + 16 * k + 6 * std::sin(t * 9 + i);
        const QPointF d = top + QPointF(std::cos(a) * spread, std::sin(a) * spread * 0.6 + 4);
        p.setBrush(QColor(225, 250, 255, int(220 * k)));
        p.drawEllipse(d, 3.4, 4.2);
        p.setBrush(QColor(255, 255, 255, int(230 * k)));
        p.drawEllipse(d + QPointF(-1, -1.4), 1.1, 1.1);
    }
    // Falling drops on both sides.
    for (int side = -1; side <= 1; side += 2) {
        for (int i = 0; i < 3; ++i) {
            // Each drop falls twice while t goes from 0 to 1, and the three on a side are a third
            // of a fall apart.
            const double u = std::fmod(t * 2 + i / 3.0, 1.0);
            // u * u speeds the drop up as it falls, from 6 units above the top to 64 below it. The
            // alpha's (1 - u) has faded it out by the time u wraps to 0, so the jump back isn't
            // seen.
            const QPointF d = top + QPointF(side * (14 + 22 * u), -6 + 70 * u * u);
            p.setBrush(QColor(200, 245, 255, int(200 * k * (1 - u))));
            QPainterPath drop;
            drop.moveTo(d + QPointF(0, -5));
            drop.quadTo(d + QPointF(3.4, 1), d + QPointF(0, 3));
            drop.quadTo(d + QPointF(-3.4, 1), d + QPointF(0, -5));
            p.drawPath(drop);
        }
    }
    p.restore();
}

// Takes the pose by value and fills in its own copy. Every wave runs a whole number of cycles, so
// the loop closes. The bubble's phase wraps at t = 0.9, when it has already faded out.
void drawIdle(QPainter& p, const Frame& f, Pose s) {
    // The scene adds the slow drift and sway; the frames carry the quick life: tail, fins and light.
    s.y = 1.5 * wave(f.t);
    s.tilt = 1 * wave(f.t, 1, 0.25);
    s.tail = 8 * wave(f.t);
    s.fin = 12 * wave(f.t, 2, 0.1);
    s.glow = 1 + 0.1 * wave(f.t);
    drawBody(p, s, f);
    risingBubble(p, mouthOf(s), std::fmod(f.t + 0.1, 1.0), 70, 4.5);
}

}  // namespace
}  // namespace deepsea

// Each branch fills the pose, draws the body and then adds props on top. The pose must be final
// before drawBody, because mouthOf and toCanvas read it again to place the props. Loops use whole
// cycles of wave or fmod; one-shots multiply their motion by bump or ramp, which bring it back to
// rest. An unknown set returns before anything is painted.
bool drawDeepSea(QPainter& p, const QString& set, const Frame& f) {
    using namespace deepsea;
    Pose s;
    const double t = f.t;
    if (set == QLatin1String("idle")) {
        drawIdle(p, f, s);
    } else if (set == QLatin1String("greet")) {
        const double k = bump(t, 0, 1);
        s.y = -14 * k;
        s.tilt = 8 * bump(t, 0, 0.7);
        // Three full flaps, scaled by k so that they start and end at no angle.
        s.fin = -40 * std::sin(t * 3 * 2 * kPi) * k;
        s.tail = 14 * std::sin(t * 4 * kPi) * k;
        // The eye style switches at once, so the switch is kept away from both ends: the first and
        // last frames have the open eye.
        s.happyEyes = t > 0.15 && t < 0.85;
        s.blush = 0.35 + 0.6 * k;
        s.mouthOpen = 0.6 * bump(t, 0.1, 0.7);
        s.glow = 1 + 0.3 * k;
        drawBody(p, s, f);
        for (int i = 0; i < 3; ++i) {
            // The third bubble starts at t = 0.2 and is done at about 0.97, so none remains in the
            // last frame.
            risingBubble(p, mouthOf(s), (t - 0.1 * i) * 1.3, 60, 3.5 + i);
        }
        sparkle(p, QPointF(40, 70), 9 * k, kLight, k);
        sparkle(p, QPointF(196, 86), 7 * bump(t, 0.2, 1), kLight, bump(t, 0.2, 1));
    } else if (set == QLatin1String("celebrate")) {
        // The crouch overlaps the start of the blow, 0.16 to 0.22, so the squash flows into the
        // stretch. At t = 0.11 the body is 0.92 high and 1.06 wide; at t = 0.54 it is 1.05 high
        // and 0.97 wide.
        const double crouch = bump(t, 0, 0.22);
        const double blow = bump(t, 0.16, 0.92);
        s.sy = 1 - 0.08 * crouch + 0.05 * blow;
        s.sx = 1 + 0.06 * crouch - 0.03 * blow;
        s.y = 6 * crouch - 8 * blow;
        s.tilt = 3 * blow;
        s.tail = 16 * std::sin(t * 6 * kPi) * blow;
        // Two and a half swings don't come out even, but blow is 0 at both ends, which hides it.
        s.fin = -30 * std::sin(t * 5 * kPi) * blow;
        s.happyEyes = t > 0.1 && t < 0.9;
        s.mouthOpen = 0.7 * blow;
        s.blush = 0.35 + 0.5 * blow;
        s.glow = 1 + 0.5 * blow;
        drawBody(p, s, f);
        // The blowhole is a point on the back, mapped through the pose so the column stays on the
        // body as it rises and tilts.
        spout(p, toCanvas(s, QPointF(6, -52)), blow, t);
        for (int i = 0; i < 5; ++i) {
            risingBubble(p, mouthOf(s), (t - 0.12 * i) * 1.6, 80, 3 + 0.8 * i, 5);
        }
        sparkle(p, QPointF(42, 58), 10 * blow, kLight, blow);
        sparkle(p, QPointF(200, 50), 8 * bump(t, 0.3, 1), kLight, bump(t, 0.3, 1));
        sparkle(p, QPointF(214, 120), 6 * bump(t, 0.45, 1), kLight, bump(t, 0.45, 1));
    } else if (set == QLatin1String("alert")) {
        const double jolt = bump(t, 0, 0.3);
        // Rises by t = 0.12, holds at 1 until 0.82, then falls. Eye, mouth, lure colour and badge
        // share it, so they come and go together.
        const double on = ramp(t, 0, 0.12) * (1 - ramp(t, 0.82, 1));
        s.y = -12 * jolt;
        s.sy = 1 + 0.05 * jolt;
        s.tail = 18 * std::sin(t * 8 * kPi) * on;
        s.fin = -25 * jolt;
        s.wide = on;
        s.mouthOpen = 0.35 * on;
        s.lure = mix(QColor(159, 246, 255), QColor(255, 210, 74), on);
        // Three pulses between 1 and 1.4 while the alert holds.
        s.glow = 1 + 0.4 * on * (0.5 + 0.5 * wave(t, 3));
        drawBody(p, s, f);
        // The extra -6 * jolt makes the badge hop higher than the body that carries it.
        exclaim(p, toCanvas(s, QPointF(-4, -96)) + QPointF(0, -6 * jolt), 30, QColor(255, 176, 46), on);
        risingBubble(p, mouthOf(s), t * 1.2, 60, 4);
    } else if (set == QLatin1String("sleep")) {
        s.y = 20 + 1.5 * wave(t);
        s.tilt = -4 + 1.2 * wave(t, 1, 0.25);
        s.droop = 0.7;
        s.tail = 4 * wave(t);
        s.fin = 4 * wave(t, 1, 0.3);
        s.eyeOpen = 0;
        // Stays between 0.15 and 0.30, above the 0.05 at which drawBody would switch to the closed
        // mouth, so breathing never makes the shape flip.
        s.mouthOpen = 0.15 + 0.15 * (0.5 + 0.5 * wave(t));
        s.glow = 0.55 + 0.12 * wave(t);
        s.blush = 0.5;
        drawBody(p, s, f);
        for (int i = 0; i < 2; ++i) {
            // The two letters are half a loop apart. bump is 0 at both ends of u, so a letter is
            // invisible when it jumps back to its start.
            const double u = std::fmod(t + 0.5 * i, 1.0);
            const QPointF at = toCanvas(s, QPointF(-52, -70)) + QPointF(26 * u, -40 * u);
            zee(p, at, 9 + 9 * u, QColor(190, 236, 255), bump(u, 0, 1));
        }
        risingBubble(p, mouthOf(s), std::fmod(t + 0.3, 1.0), 50, 3.5, 3);
    } else if (set == QLatin1String("petted")) {
        const double k = bump(t, 0, 1);
        // The squash under the hand ends at t = 0.5, while wagging, blush and glow run on under k
        // for the whole set.
        const double squish = bump(t, 0, 0.5);
        s.sy = 1 - 0.1 * squish;
        s.sx = 1 + 0.06 * squish;
        s.y = 5 * squish;
        s.tail = 20 * std::sin(t * 6 * kPi) * k;
        s.fin = -20 * std::sin(t * 4 * kPi) * k;
        s.happyEyes = t > 0.08 && t < 0.92;
        s.blush = 0.35 + 0.8 * k;
        s.glow = 1 + 0.6 * k;
        drawBody(p, s, f);
        p.save();
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            // Hearts start 0.15 apart and take two thirds of the set, so the last runs from 0.3 to
            // about 0.97. Clamping makes the waiting and finished ones exactly 0 or 1, which the
            // test below skips.
            const double u = clamp01((t - 0.15 * i) * 1.5);
            if (u <= 0 || u >= 1) {
                continue;
            }
            // Plain canvas coordinates: the hearts don't follow the body's squash.
            const QPointF at(96 + 30 * i + 6 * std::sin(u * 6), 92 - 60 * u);
            glow(p, at, 16, kBlush, 0.5 * bump(u, 0, 1));
            p.setBrush(alpha(QColor(255, 120, 170), bump(u, 0, 1)));
            p.drawPath(heart(at, 12 + 4 * u));
        }
        p.restore();
    } else if (set == QLatin1String("watching")) {
        // Glances from side to side, resting a moment at each.
        s.look = std::clamp(1.5 * wave(t), -1.0, 1.0);
        // Two nods for each sweep of the gaze, so the eyes trace a figure rather than a straight
        // line.
        s.lookUp = 0.3 * wave(t, 2);
        s.tilt = 3 * wave(t);
        s.y = 2 * wave(t, 2);
        s.fin = 8 * wave(t, 2);
        s.tail = 6 * wave(t, 2, 0.2);
        s.wide = 0.25;
        drawBody(p, s, f);
    } else if (set == QLatin1String("hum")) {
        s.y = 4 * wave(t);
        s.tilt = 5 * wave(t, 1, 0.25);
        s.tail = 10 * wave(t, 2);
        s.fin = 14 * wave(t, 2, 0.2);
        s.happyEyes = true;
        s.mouthOpen = 0.35 + 0.3 * (0.5 + 0.5 * wave(t, 2));
        s.blush = 0.6;
        s.glow = 1.15 + 0.15 * wave(t, 2);
        drawBody(p, s, f);
        for (int i = 0; i < 2; ++i) {
            const double u = std::fmod(t + 0.5 * i, 1.0);
            const QPointF at =
                toCanvas(s, QPointF(-70, -40)) + QPointF(-6 * u + 8 * std::sin(u * 6), -56 * u);
            note(p, at, 18, QColor(170, 240, 255), bump(u, 0, 1), 12 * std::sin(u * 5));
        }
        for (int i = 0; i < 5; ++i) {
            // Five bubbles a fifth of the loop apart make a steady stream, each one wrapping while
            // faded out.
            risingBubble(p, mouthOf(s), std::fmod(t + 0.2 * i, 1.0), 100, 3 + 0.6 * i, 4);
        }
    } else if (set == QLatin1String("worried")) {
        s.droop = 1;
        s.worry = 1;
        s.lookUp = -0.6;
        s.look = -0.3;
        s.eyeOpen = 0.8;
        // Shows because mouthOpen is left at 0, which selects the curved mouth line.
        s.frown = true;
        s.blush = 0.15;
        s.glow = 0.7 + 0.08 * wave(t);
        s.tilt = -3 + 1.2 * wave(t);
        s.y = 8 + 2 * wave(t);
        s.tail = 3 * wave(t);
        drawBody(p, s, f);
        risingBubble(p, mouthOf(s), std::fmod(t + 0.2, 1.0), 40, 3, 2);
    } else {
        return false;
    }
    return true;
}

}  // namespace petart
