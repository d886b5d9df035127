// 星野: a lively chibi girl with pink twin tails, star hair clips, star-lit violet eyes and a sailor top. She
// bounces, waves, throws her arms up among bursting stars and makes heart hands.

#include <QLinearGradient>
#include <QRadialGradient>
#include <algorithm>

#include "PetArt.h"

namespace petart {

// Each pet's helpers share names with the other's (Pose, kInk): a namespace of their own keeps them apart
// where the files are compiled as one unit (CMAKE_UNITY_BUILD).
namespace stargirl {
namespace {

// Draws one frame of an animated figure from vector shapes. drawStarGirl picks the animation by
// its set name and turns the frame's time f.t into a Pose, drawGirl paints that pose, and extras
// such as stars or hearts are painted over it. The pose is a local value built afresh in each
// call, so frames can be drawn in any order. Body coordinates are those of the figure standing
// with her feet near (128, 236), and moved() maps such a point to its place on the canvas. Paint
// order stands in for depth, so reordering steps changes what covers what.
const QColor kHair(255, 95, 168);
const QColor kHairTip(255, 176, 216);
const QColor kHairBack(214, 62, 136);
const QColor kHairLine(150, 38, 96);
const QColor kSkin(255, 229, 214);
const QColor kSkinLine(196, 120, 118);
const QColor kInk(58, 26, 64);
const QColor kNavy(46, 62, 158);
const QColor kRibbon(255, 70, 130);
const QColor kStar(255, 214, 92);
const QColor kAura(255, 170, 214);
// Pivot of the head tilt. It lies inside the neck rectangle, which does not tilt itself.
const QPointF kNeck(128, 146);

// wink is a state of the whole face: drawGirl splits it into a happy left eye and an open right
// one, so eye() is never handed it.
enum class Eyes { open, happy, closed, wink, wide, sleepy };
enum class Mouth { smile, grin, oh, pout, sleep };

// The defaults are the resting pose, so a set needs to assign just what it changes. Positions are
// in canvas units with y growing downwards: a negative y lifts her.
struct Pose {
    double x = 0, y = 0;  // whole body
    double sx = 1, sy = 1;
    double head = 0;   // head tilt, degrees
    double tails = 0;  // twin-tail swing, degrees (outward when positive)
    double ahoge = 0;  // sway of the strand on top, degrees
    // Hand targets in the standing frame, before the body's shift and scaling. They may lie out of
    // reach, as arm() shortens them when it draws.
    QPointF handL{98, 188}, handR{158, 188};
    Eyes eyes = Eyes::open;
    double look = 0;  // -1 .. 1
    Mouth mouth = Mouth::smile;
    double blush = 0.5;
    double legs = 0;  // 0 standing .. 1 tucked (in the air)
};

// The elbow of an arm from the shoulder `s` to the hand `h` (moved within reach), bent away from the body:
// towards smaller x for the left arm (outward = -1), larger x for the right one.
QPointF elbowFor(QPointF s, QPointF& h, double l1, double l2, double outward) {
    QPointF d = h - s;
    double dist = std::hypot(d.x(), d.y());
    // Half a unit short of full stretch, so the elbow keeps a slight bend. With two lengths of 22
    // the reach is 43.5.
    const double reach = l1 + l2 - 0.5;
    if (dist > reach) {
        // Written back through the reference, so the caller draws the hand where the arm really
        // ends.
        h = s + d * (reach / dist);
        d = h - s;
        dist = reach;
    }
    // Lower bound for a hand very near the shoulder. It keeps the divisions below away from zero:
    // with equal lengths and the hand exactly on the shoulder, d is zero and the elbow lands on
    // the shoulder too.
    dist = std::max(dist, std::abs(l1 - l2) + 0.5);
    // Intersection of two circles, l1 about the shoulder and l2 about the hand: a is the way along
    // the line to the hand, up the offset square to it. For the resting left arm, (109, 152) to
    // (98, 188), dist is about 37.6, a 18.8 and up 11.4.
    const double a = (l1 * l1 - l2 * l2 + dist * dist) / (2 * dist);
    // The max keeps rounding from handing sqrt a negative number when the arm is nearly straight.
    const double up = std::sqrt(std::max(0.0, l1 * l1 - a * a));
    const QPointF dir = d / dist;
    const QPointF one = s + dir * a + QPointF(-dir.y(), dir.x()) * up;
    const QPointF other = s + dir * a - QPointF(-dir.y(), dir.x()) * up;
    // Both intersections fit the lengths; the sign of outward picks the side. In the resting left
    // arm they lie at x of about 92.6 and 114.4, and -1 selects 92.6, away from the body.
    return (one.x() - other.x()) * outward >= 0 ? one : other;
}

// Takes the hand by value, so the shortening in elbowFor stays local and the pose keeps its
// original target. Each limb is stroked twice, a wide dark line under a narrower light one, which
// leaves an outline: 10.5 under 8 shows 1.25 on either side.
void arm(QPainter& p, QPointF shoulder, QPointF hand, double side) {
    const QPointF elbow = elbowFor(shoulder, hand, 22, 22, side);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kSkinLine, 10.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(elbow, hand);
    p.setPen(QPen(kSkin, 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(elbow, hand);
    // The sleeve comes after the forearm so that its round end covers the joint at the elbow.
    p.setPen(QPen(QColor(150, 150, 200), 14.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(shoulder, elbow);
    p.setPen(QPen(Qt::white, 12, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(shoulder, elbow);
    p.setPen(QPen(kNavy, 3, Qt::SolidLine, Qt::FlatCap));
    // The stripe sits 12% of the way up from the elbow. Its half-width of 6 matches the sleeve's
    // 12, and the flat cap stops it from sticking out over the edge.
    const QPointF cuff = elbow + (shoulder - elbow) * 0.12;
    const QPointF along =
        (shoulder - elbow) / std::max(1.0, std::hypot((shoulder - elbow).x(), (shoulder - elbow).y()));
    const QPointF across(-along.y() * 6, along.x() * 6);
    p.drawLine(cuff - across, cuff + across);
    p.setPen(QPen(kSkinLine, 1.4));
    p.setBrush(kSkin);
    p.drawEllipse(hand, 6.5, 6.5);
}

// The gradient runs from root to tip in the painter's current coordinates, so it turns with a
// rotated tail or strand. Pen and brush stay changed afterwards; callers set their own before
// drawing on.
void hairFill(QPainter& p, const QPainterPath& path, QPointF from, QPointF to) {
    QLinearGradient g(from, to);
    g.setColorAt(0, kHair);
    g.setColorAt(1, kHairTip);
    p.setBrush(g);
    p.setPen(QPen(kHairLine, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

// One curve runs down the outer edge to a tip 112 below the tie, the other comes back up the inner
// edge and ends slightly past the tie. dir is -1 or 1 and mirrors the shape.
QPainterPath tailPath(QPointF tie, double dir) {
    QPainterPath tail;
    tail.moveTo(tie);
    tail.cubicTo(tie + QPointF(dir * 38, 6), tie + QPointF(dir * 46, 62), tie + QPointF(dir * 24, 112));
    tail.cubicTo(tie + QPointF(dir * 30, 84), tie + QPointF(dir * 14, 40), tie + QPointF(dir * -6, 14));
    tail.closeSubpath();
    return tail;
}

void eye(QPainter& p, QPointF c, Eyes mode, double look, bool left) {
    const double flick = left ? -1 : 1;
    // The happy and closed eyes are bare strokes and return here, before the clip is set up, so
    // look has no effect on them.
    if (mode == Eyes::happy) {
        strokeCurve(p, c + QPointF(-11, 4), c + QPointF(0, -12), c + QPointF(11, 4), kInk, 3.8);
        return;
    }
    if (mode == Eyes::closed) {
        strokeCurve(p, c + QPointF(-11, -1), c + QPointF(0, 8), c + QPointF(11, -1), kInk, 3.4);
        p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(flick * 11, -1), c + QPointF(flick * 14, 2));
        return;
    }
    // A wide eye grows its white by 1.12 while the iris shrinks to 0.78, which leaves white
    // showing all round the iris.
    const double wide = mode == Eyes::wide ? 1.12 : 1.0;
    // Share of the eye's height left visible, measured from the bottom.
    const double lid = mode == Eyes::sleepy ? 0.62 : 1.0;
    const double rx = 11 * wide;
    const double ry = 14 * wide;
    p.save();
    QPainterPath sclera;
    sclera.addEllipse(c, rx, ry);
    if (lid < 1) {
        QPainterPath cut;
        // The rectangle begins at the lid's edge and reaches past the bottom of the eye. For a
        // sleepy eye at height c.y it starts at c.y - 14 + 28 * 0.38, about c.y - 3.4.
        cut.addRect(QRectF(c.x() - 20, c.y() - ry + 2 * ry * (1 - lid), 40, 40));
        sclera = sclera.intersected(cut);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(sclera);
    // The clip is needed because the iris can leave the white: shifted by 3 at full look, its
    // half-width of 9 reaches 12, against 11 for the white.
    p.setClipPath(sclera);
    const QPointF iris = c + QPointF(look * 3, 1.5);
    const double ir = mode == Eyes::wide ? 0.78 : 1.0;
    QLinearGradient g(iris + QPointF(0, -12), iris + QPointF(0, 12));
    g.setColorAt(0, QColor(92, 40, 200));
    g.setColorAt(0.55, QColor(186, 110, 255));
    g.setColorAt(1, QColor(255, 196, 240));
    p.setBrush(g);
    p.drawEllipse(iris, 9 * ir, 12.5 * ir);
    p.setBrush(QColor(48, 16, 90));
    p.drawEllipse(iris + QPointF(0, -1), 4.2 * ir, 6 * ir);
    p.setBrush(Qt::white);
    p.drawEllipse(iris + QPointF(-3.5, -5), 3.8, 3.8);
    p.drawPath(star(iris + QPointF(3.5, 5), 3.2, 1.4));
    // Lifts the clip before the lashes, which extend beyond the white.
    p.restore();
    // Upper lashes: a thick line with a flick at the outer corner.
    QPainterPath lash;
    // Same formula as the lid cut above, so the lashes come down with the lid; keep the two in
    // step.
    const double top = c.y() - ry + 2 * ry * (1 - lid);
    lash.moveTo(c.x() - flick * 11, top + 4);
    lash.quadTo(c.x() - flick * 2, top - 2.5, c.x() + flick * 12, top + 5);
    lash.lineTo(c.x() + flick * 15, top + 3);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kInk, 3.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(lash);
}

// smile and pout set a pen but no brush, so they count on the empty brush eye() leaves after the
// lashes of an open or sleepy eye. That is one reason the mouth is drawn after the eyes.
void mouth(QPainter& p, QPointF c, Mouth mode) {
    p.save();
    switch (mode) {
        case Mouth::smile: {
            QPainterPath m;
            m.moveTo(c + QPointF(-5, -1));
            m.quadTo(c + QPointF(0, 4), c + QPointF(5, -1));
            p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawPath(m);
            break;
        }
        case Mouth::grin: {
            QPainterPath m;
            m.moveTo(c + QPointF(-7, -2));
            m.quadTo(c + QPointF(0, -3), c + QPointF(7, -2));
            // Returns to the starting corner through a control point far below, which closes the
            // mouth; the curve itself gets down to 5.5 below c.
            m.quadTo(c + QPointF(0, 13), c + QPointF(-7, -2));
            p.setPen(QPen(kInk, 1.6));
            p.setBrush(QColor(190, 40, 80));
            p.drawPath(m);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 130, 160));
            p.drawEllipse(c + QPointF(0, 4.5), 3.6, 2.2);
            break;
        }
        case Mouth::oh:
            p.setPen(QPen(kInk, 1.6));
            p.setBrush(QColor(190, 40, 80));
            p.drawEllipse(c + QPointF(0, 1), 3.6, 4.6);
            break;
        case Mouth::pout: {
            QPainterPath m;
            m.moveTo(c + QPointF(-5, 1));
            m.quadTo(c + QPointF(-2.5, -3), c + QPointF(0, 1));
            m.quadTo(c + QPointF(2.5, -3), c + QPointF(5, 1));
            p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap));
            p.drawPath(m);
            break;
        }
        case Mouth::sleep:
            p.setPen(QPen(kInk, 1.4));
            p.setBrush(QColor(190, 60, 90));
            p.drawEllipse(c + QPointF(0, 1), 2.4, 2.8);
            break;
    }
    p.restore();
}

void drawGirl(QPainter& p, const Pose& s, const Frame& f) {
    // Painted before the body transform, so the glow stays still while she hops or squashes.
    glow(p, QPointF(128, 132), 118, kAura, 0.26);

    p.save();
    // Squash and stretch about the feet.
    p.translate(128 + s.x, 236 + s.y);
    // Scaling about (128, 236), level with the soles: a standing shoe ends at 226 + 4 + 6.5 =
    // 236.5. A squash therefore lowers her head and leaves her feet on the ground. moved() repeats
    // this mapping and must change with it.
    p.scale(s.sx, s.sy);
    p.translate(-128, -236);

    // Head transform: tilted about the neck.
    QTransform head;
    head.translate(kNeck.x(), kNeck.y());
    head.rotate(s.head);
    head.translate(-kNeck.x(), -kNeck.y());

    // Back hair and twin tails, behind everything.
    p.save();
    // Combined with the body transform rather than replacing it, so the tilt happens within the
    // moved and scaled body. The face below uses the same transform, which keeps front and back
    // hair together.
    p.setTransform(head, true);
    QPainterPath back;
    back.moveTo(72, 104);
    back.cubicTo(66, 40, 190, 40, 184, 104);
    back.cubicTo(188, 130, 180, 150, 170, 156);
    back.lineTo(86, 156);
    back.cubicTo(76, 150, 68, 130, 72, 104);
    p.setBrush(kHairBack);
    p.setPen(QPen(kHairLine, 1.8));
    p.drawPath(back);
    for (int side = -1; side <= 1; side += 2) {
        const QPointF tie(128 + side * 52, 76);
        p.save();
        p.translate(tie);
        // The side factor mirrors the swing. The small wave is added in every set, so the tails
        // stir even when the pose leaves them at rest.
        p.rotate(side * (s.tails + 3 * wave(f.t, 1, 0.1)));
        p.translate(-tie);
        hairFill(p, tailPath(tie, side), tie, tie + QPointF(side * 24, 112));
        p.setPen(QPen(alpha(QColor(255, 255, 255), 0.45), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        QPainterPath shine;
        shine.moveTo(tie + QPointF(side * 16, 14));
        shine.quadTo(tie + QPointF(side * 28, 40), tie + QPointF(side * 22, 72));
        p.drawPath(shine);
        p.restore();
    }
    p.restore();

    // Legs and shoes; tucked up while in the air.
    const double tuck = 10 * s.legs;
    for (int side = -1; side <= 1; side += 2) {
        const QPointF hip(128 + side * 11, 202);
        // At legs = 1 the foot rises from y 226 to 216 and moves 3 outwards. The hip stays put, so
        // the leg gets shorter instead of bending.
        const QPointF foot(128 + side * (13 + 3 * s.legs), 226 - tuck);
        p.setPen(QPen(kSkinLine, 12.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(hip, foot);
        p.setPen(QPen(kSkin, 10, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(hip, foot);
        p.setPen(QPen(Qt::white, 10, Qt::SolidLine, Qt::FlatCap));
        // The sock is as wide as the skin stroke, so the darker outline of the leg still shows
        // beside it.
        p.drawLine(foot + QPointF(0, -12), foot);
        p.setPen(QPen(QColor(140, 40, 70), 1.4));
        QLinearGradient shoe(foot + QPointF(0, -6), foot + QPointF(0, 8));
        shoe.setColorAt(0, QColor(255, 104, 140));
        shoe.setColorAt(1, QColor(214, 48, 96));
        p.setBrush(shoe);
        p.drawEllipse(foot + QPointF(side * 2, 4), 10, 6.5);
    }

    // Skirt, top, collar and bow.
    QPainterPath skirt;
    skirt.moveTo(106, 178);
    skirt.lineTo(150, 178);
    skirt.quadTo(160, 192, 166, 208);
    skirt.quadTo(128, 214, 90, 208);
    skirt.quadTo(96, 192, 106, 178);
    QLinearGradient navy(0, 178, 0, 210);
    navy.setColorAt(0, kNavy);
    navy.setColorAt(1, QColor(72, 92, 196));
    p.setPen(QPen(QColor(30, 36, 96), 1.6));
    p.setBrush(navy);
    p.drawPath(skirt);
    p.setPen(QPen(QColor(120, 140, 230), 1.3));
    for (int i = -2; i <= 2; ++i) {
        // Pleats fan out towards the hem: the outermost left one runs from x 110 to 99.
        p.drawLine(QPointF(128 + i * 9, 181), QPointF(128 + i * 14.5, 209));
    }
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(QPointF(93, 205), QPointF(163, 205));

    QPainterPath top;
    top.moveTo(108, 146);
    top.lineTo(148, 146);
    top.quadTo(154, 166, 152, 182);
    top.lineTo(104, 182);
    top.quadTo(102, 166, 108, 146);
    QLinearGradient shirt(0, 146, 0, 182);
    shirt.setColorAt(0, Qt::white);
    shirt.setColorAt(1, QColor(228, 232, 255));
    p.setPen(QPen(QColor(130, 124, 180), 1.6));
    p.setBrush(shirt);
    p.drawPath(top);
    QPainterPath collar;
    collar.moveTo(104, 146);
    collar.lineTo(128, 170);
    collar.lineTo(152, 146);
    collar.lineTo(145, 144);
    collar.lineTo(128, 160);
    collar.lineTo(111, 144);
    collar.closeSubpath();
    p.setPen(QPen(QColor(30, 36, 96), 1.2));
    p.setBrush(kNavy);
    p.drawPath(collar);
    p.setBrush(kRibbon);
    p.setPen(QPen(QColor(160, 30, 80), 1.2));
    QPainterPath bow;
    bow.moveTo(128, 168);
    bow.lineTo(114, 161);
    bow.lineTo(116, 176);
    bow.closeSubpath();
    bow.moveTo(128, 168);
    bow.lineTo(142, 161);
    bow.lineTo(140, 176);
    bow.closeSubpath();
    p.drawPath(bow);
    p.setBrush(kStar);
    p.setPen(QPen(QColor(200, 140, 30), 1));
    // Covers the point where both halves of the bow meet.
    p.drawPath(star(QPointF(128, 168), 5.5, 2.4));

    // Neck.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(246, 206, 192));
    // In the body's frame, not the head's, and painted before the face so that the chin overlaps
    // it.
    p.drawRect(QRectF(122, 136, 12, 12));

    // Head.
    p.save();
    p.setTransform(head, true);
    QPainterPath face;
    face.moveTo(82, 100);
    face.cubicTo(82, 56, 174, 56, 174, 100);
    face.cubicTo(174, 128, 152, 148, 128, 148);
    face.cubicTo(104, 148, 82, 128, 82, 100);
    p.setPen(QPen(kSkinLine, 1.6));
    p.setBrush(kSkin);
    p.drawPath(face);
    // Blush.
    for (int side = -1; side <= 1; side += 2) {
        const QPointF cheek(128 + side * 27, 128);
        QRadialGradient b(cheek, 11);
        b.setColorAt(0, alpha(QColor(255, 120, 150), 0.75 * s.blush));
        b.setColorAt(1, alpha(QColor(255, 120, 150), 0));
        p.setPen(Qt::NoPen);
        p.setBrush(b);
        p.drawEllipse(cheek, 11, 7);
    }
    // Left and right are those of the picture: the left eye is the one at the smaller x.
    const Eyes left = s.eyes == Eyes::wink ? Eyes::happy : s.eyes;
    const Eyes right = s.eyes == Eyes::wink ? Eyes::open : s.eyes;
    eye(p, QPointF(107, 114), left, s.look, true);
    eye(p, QPointF(149, 114), right, s.look, false);
    mouth(p, QPointF(128, 135), s.mouth);

    // Bangs with pointed locks, and a lock at each cheek.
    QPainterPath bangs;
    bangs.moveTo(74, 108);
    bangs.cubicTo(64, 62, 92, 40, 128, 40);
    bangs.cubicTo(164, 40, 192, 62, 182, 108);
    // The fringe from right to left, notches and tips by turns: even entries are the notches near
    // y 80, odd ones the tips near y 98. The loop bound of 9 is the length of this array.
    const QPointF edge[] = {{174, 84}, {162, 99}, {152, 80}, {140, 96}, {129, 78},
                            {117, 97}, {105, 80}, {94, 99},  {82, 84}};
    bangs.quadTo(180, 94, edge[0].x(), edge[0].y());
    for (int i = 1; i < 9; ++i) {
        const QPointF a = edge[i - 1];
        const QPointF b = edge[i];
        // The control point hangs just below the higher end, which gives each lock a curved side
        // and a sharp tip. From (174, 84) to (162, 99) it is (170, 88).
        bangs.quadTo(QPointF((a.x() + b.x()) / 2 + 2, std::min(a.y(), b.y()) + 4), b);
    }
    bangs.quadTo(76, 94, 74, 108);
    bangs.closeSubpath();
    hairFill(p, bangs, QPointF(128, 40), QPointF(128, 110));
    for (int side = -1; side <= 1; side += 2) {
        QPainterPath lock;
        lock.moveTo(128 + side * 50, 80);
        lock.cubicTo(128 + side * 58, 104, 128 + side * 56, 130, 128 + side * 50, 146);
        lock.cubicTo(128 + side * 46, 126, 128 + side * 42, 104, 128 + side * 38, 88);
        lock.closeSubpath();
        hairFill(p, lock, QPointF(128, 80), QPointF(128, 146));
    }
    // Shine across the top of the hair.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(alpha(QColor(255, 255, 255), 0.55), 3, Qt::SolidLine, Qt::RoundCap));
    QPainterPath shine;
    shine.moveTo(96, 60);
    shine.quadTo(128, 48, 160, 60);
    p.drawPath(shine);
    // The strand on top.
    p.save();
    // The origin moves to the strand's root, so rotate() sways it about the point where it leaves
    // the hair. A positive ahoge leans it to the right.
    p.translate(128, 42);
    p.rotate(s.ahoge);
    QPainterPath strand;
    strand.moveTo(-3, 2);
    strand.cubicTo(-6, -16, 10, -26, 16, -20);
    strand.cubicTo(6, -20, 2, -10, 4, 2);
    strand.closeSubpath();
    hairFill(p, strand, QPointF(0, 0), QPointF(0, -24));
    p.restore();
    // Star clips where the tails are tied.
    for (int side = -1; side <= 1; side += 2) {
        // Set close to the tie at (128 ± 52, 76) and painted late, so the star hides where the
        // tail begins.
        const QPointF clip(128 + side * 50, 72);
        glow(p, clip, 14, kStar, 0.5);
        p.setPen(QPen(QColor(200, 130, 20), 1.2));
        p.setBrush(kStar);
        p.drawPath(star(clip, 9, 4, side * 0.2));
    }
    p.restore();

    // Arms last, so heart hands and waves are in front.
    arm(p, QPointF(109, 152), s.handL, -1);
    arm(p, QPointF(147, 152), s.handR, 1);
    p.restore();
}

// A pose point given in the girl's standing frame, moved with her body.
QPointF moved(const Pose& s, QPointF pt) {
    return QPointF(128 + s.x + (pt.x() - 128) * s.sx, 236 + s.y + (pt.y() - 236) * s.sy);
}

// k is not limited: 0 gives a, 1 gives b, and values outside go past them.
QPointF lerp(QPointF a, QPointF b, double k) {
    return a + (b - a) * k;
}

void twinkles(QPainter& p, const Frame& f, double strength) {
    const QPointF spots[] = {{40, 60}, {214, 48}, {30, 150}, {226, 140}, {66, 28}};
    for (int i = 0; i < 5; ++i) {
        // The offset of 0.21 per spot staggers the twinkles so they do not flash together.
        const double k = 0.5 + 0.5 * wave(f.t, 1, i * 0.21);
        sparkle(p, spots[i], (4 + 5 * k) * strength, kStar, k * strength);
    }
}

}  // namespace
}  // namespace stargirl

// Returns false for an unknown set, before anything is painted; the caller reports that as an
// error. For one-shot sets t runs from 0 to 1 inclusive, while looping sets stop one step short of
// 1.
bool drawStarGirl(QPainter& p, const QString& set, const Frame& f) {
    using namespace stargirl;
    Pose s;
    const double t = f.t;
    // An untouched copy to blend from, since the hands in s are overwritten.
    const Pose rest;
    if (set == QLatin1String("idle")) {
        // A small sway in place; the scene adds the breathing.
        s.y = 1 * wave(t);
        s.head = 1.5 * wave(t, 1, 0.25);
        s.tails = 3 * wave(t, 1, 0.1);
        s.ahoge = 8 * wave(t);
        s.handL = rest.handL + QPointF(0, 1.5 * wave(t));
        s.handR = rest.handR + QPointF(0, 1.5 * wave(t, 1, 0.5));
        drawGirl(p, s, f);
        sparkle(p, QPointF(206, 64), 8 * bump(t, 0.1, 0.6), kStar, bump(t, 0.1, 0.6));
    } else if (set == QLatin1String("greet")) {
        // Envelope of the gesture: it comes in by 0.18 and goes out from 0.82, so the hand starts
        // and ends at rest.
        const double k = ramp(t, 0, 0.18) * (1 - ramp(t, 0.82, 1));
        s.y = -8 * bump(t, 0.05, 0.45);
        s.head = -6 * k;
        s.tails = 10 * bump(t, 0.05, 0.6);
        // A whole number of half turns over the set, so the sway is zero at both ends.
        s.ahoge = 14 * std::sin(t * 4 * kPi);
        // Three waves between x 172 and 196. At full k these targets are out of reach, so arm()
        // draws the hand between about x 165 and 176 with the arm stretched, and the wave shows as
        // a swinging arm.
        s.handR = lerp(rest.handR, QPointF(184 + 12 * std::sin(t * 6 * kPi), 96), k);
        s.eyes = k > 0.5 ? Eyes::wink : Eyes::open;
        s.mouth = k > 0.3 ? Mouth::grin : Mouth::smile;
        s.blush = 0.5 + 0.3 * k;
        drawGirl(p, s, f);
        sparkle(p, moved(s, s.handR) + QPointF(14, -16), 9 * k, kStar, k);
        p.save();
        p.setPen(QPen(alpha(kStar, k), 2));
        p.setBrush(alpha(kStar, k));
        p.drawPath(star(QPointF(216, 70 - 10 * t), 7 * k, 3 * k, t));
        p.restore();
    } else if (set == QLatin1String("celebrate")) {
        // Two dips, one before the jump and one at the landing, each lowering and flattening her.
        const double crouch = bump(t, 0, 0.18) + bump(t, 0.72, 0.9);
        const double air = bump(t, 0.14, 0.76);
        const double up = ramp(t, 0.08, 0.25) * (1 - ramp(t, 0.78, 1));
        s.y = -22 * air + 6 * crouch;
        s.sy = 1 - 0.08 * crouch + 0.04 * air;
        s.sx = 1 + 0.05 * crouch;
        s.legs = air;
        s.tails = -24 * air + 8 * crouch;
        s.ahoge = 18 * std::sin(t * 5 * kPi);
        s.handL = lerp(rest.handL, QPointF(78, 100), up);
        s.handR = lerp(rest.handR, QPointF(178, 100), up);
        s.eyes = up > 0.3 ? Eyes::happy : Eyes::open;
        s.mouth = up > 0.3 ? Mouth::grin : Mouth::smile;
        s.blush = 0.5 + 0.4 * up;
        drawGirl(p, s, f);
        const double burst = ramp(t, 0.2, 0.95);
        for (int i = 0; i < 7; ++i) {
            // Half a radian apart and centred on straight up: i = 3 goes up, while 0 and 6 fly out
            // almost level. The height is flattened by 0.8, so star 3 climbs from y 88 to 24 as r
            // grows from 40 to 120.
            const double a = -kPi / 2 + (i - 3) * 0.5;
            const double r = 40 + 80 * burst;
            const QPointF c = QPointF(128, 120) + QPointF(std::cos(a) * r, std::sin(a) * r * 0.8);
            const double o = bump(burst, 0, 1);
            const QColor col = i % 2 ? kStar : QColor(255, 150, 200);
            glow(p, c, 16, col, 0.5 * o);
            p.setPen(Qt::NoPen);
            p.setBrush(alpha(col, o));
            p.drawPath(star(c, 8 * o + 2, 3.5 * o + 1, burst * 2 + i));
        }
    } else if (set == QLatin1String("alert")) {
        const double jolt = bump(t, 0, 0.3);
        const double on = ramp(t, 0, 0.12) * (1 - ramp(t, 0.82, 1));
        s.y = -10 * jolt;
        s.tails = -12 * jolt;
        s.ahoge = -20 * on;
        s.handL = lerp(rest.handL, QPointF(96, 138), on);
        s.handR = lerp(rest.handR, QPointF(160, 138), on);
        s.eyes = on > 0.3 ? Eyes::wide : Eyes::open;
        s.mouth = on > 0.3 ? Mouth::oh : Mouth::smile;
        drawGirl(p, s, f);
        // Tied to the body through moved(), with a further lift of 4 so that the mark jumps higher
        // than she does.
        exclaim(p, moved(s, QPointF(182, 40)) + QPointF(0, -4 * jolt), 30, QColor(255, 150, 40), on);
    } else if (set == QLatin1String("sleep")) {
        s.y = 4 + 1.5 * wave(t);
        s.sy = 0.98 + 0.01 * wave(t);
        s.head = 12 + 1 * wave(t, 1, 0.25);
        s.tails = -4 + 2 * wave(t);
        s.ahoge = 40 + 6 * wave(t);
        s.handL = QPointF(118, 176);
        s.handR = QPointF(138, 176);
        s.eyes = Eyes::closed;
        s.mouth = Mouth::sleep;
        s.blush = 0.6;
        drawGirl(p, s, f);
        for (int i = 0; i < 2; ++i) {
            // Two letters half a cycle apart, wrapped by fmod so that they rise without a break in
            // a loop. At t = 0.25 u is 0.25 and 0.75: one letter at (188, 61.5), the other at
            // (200, 36.5).
            const double u = std::fmod(t + 0.5 * i, 1.0);
            zee(p, QPointF(182 + 24 * u, 74 - 50 * u), 9 + 9 * u, QColor(180, 170, 255), bump(u, 0, 1));
        }
    } else if (set == QLatin1String("petted")) {
        const double k = ramp(t, 0, 0.2) * (1 - ramp(t, 0.8, 1));
        s.y = -4 * bump(t, 0.1, 0.5) + 3 * bump(t, 0.5, 0.9);
        s.head = 6 * std::sin(t * 2 * kPi) * k;
        s.tails = 8 * bump(t, 0, 1);
        s.ahoge = 16 * std::sin(t * 4 * kPi);
        s.handL = lerp(rest.handL, QPointF(117, 158), k);
        s.handR = lerp(rest.handR, QPointF(139, 158), k);
        s.eyes = k > 0.3 ? Eyes::happy : Eyes::open;
        s.mouth = k > 0.3 ? Mouth::grin : Mouth::smile;
        s.blush = 0.5 + 0.5 * k;
        drawGirl(p, s, f);
        // The heart follows the chest, between the hands, and grows with the same k that brings
        // them together.
        const QPointF chest = moved(s, QPointF(128, 150));
        glow(p, chest, 26, QColor(255, 90, 150), 0.55 * k);
        p.save();
        p.setPen(QPen(alpha(QColor(200, 30, 90), k), 1.4));
        p.setBrush(alpha(QColor(255, 80, 140), k));
        p.drawPath(heart(chest + QPointF(0, -2), 20 * k));
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            // Each small heart starts 0.14 after the one before and needs 1 / 1.6 = 0.625 of the
            // set to rise; the first runs from 0.15 to 0.775.
            const double u = clamp01((t - 0.15 - 0.14 * i) * 1.6);
            if (u <= 0 || u >= 1) {
                continue;
            }
            const QPointF at(96 + 32 * i + 6 * std::sin(u * 6), 90 - 62 * u);
            glow(p, at, 14, QColor(255, 120, 170), 0.5 * bump(u, 0, 1));
            p.setBrush(alpha(QColor(255, 100, 160), bump(u, 0, 1)));
            p.drawPath(heart(at, 12 + 4 * u));
        }
        p.restore();
    } else if (set == QLatin1String("watching")) {
        // Overdriven and then cut off, so the gaze rests at either side for a while instead of
        // turning back at once.
        s.look = std::clamp(1.5 * wave(t), -1.0, 1.0);
        s.head = 4 * wave(t);
        s.y = 1.5 * wave(t, 2);
        s.tails = 4 * wave(t, 1, 0.25);
        s.ahoge = 10 * wave(t, 1, 0.3);
        s.handR = QPointF(150, 142);  // a finger at the chin
        s.mouth = Mouth::smile;
        drawGirl(p, s, f);
    } else if (set == QLatin1String("bounce")) {
        // One hop per set: 0 at both ends, 1 in the middle.
        const double hop = std::abs(std::sin(kPi * t));
        // The sixth power confines the squash to the moment near the ground: land is 1 at t = 0
        // but already about 0.11 at t = 0.1.
        const double land = std::pow(1 - hop, 6);
        s.y = -18 * hop + 3 * land;
        s.sy = 1 + 0.04 * hop - 0.07 * land;
        s.sx = 1 + 0.05 * land;
        s.legs = 0.5 * hop;
        s.tails = -14 * hop + 6 * land;
        s.ahoge = 14 * wave(t, 2, 0.25);
        s.handL = QPointF(82 - 4 * hop, 172 - 18 * hop);
        s.handR = QPointF(174 + 4 * hop, 172 - 18 * hop);
        s.eyes = hop > 0.5 ? Eyes::happy : Eyes::open;
        s.mouth = Mouth::grin;
        s.blush = 0.7;
        drawGirl(p, s, f);
        twinkles(p, f, 1);
    } else if (set == QLatin1String("pout")) {
        s.y = 2 + 1.2 * wave(t);
        s.head = -6 + 2 * wave(t, 1, 0.25);
        s.tails = -6 + 2 * wave(t);
        s.ahoge = 46 + 6 * wave(t);
        s.handL = QPointF(118, 174);
        s.handR = QPointF(138, 174);
        s.eyes = Eyes::sleepy;
        // Moves the iris 1.2 to the left.
        s.look = -0.4;
        s.mouth = Mouth::pout;
        s.blush = 0.9;
        drawGirl(p, s, f);
        // A little rumble by the tummy.
        const double k = bump(t, 0.1, 0.5);
        p.save();
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(alpha(QColor(200, 120, 170), k), 2, Qt::SolidLine, Qt::RoundCap));
        QPainterPath rumble;
        // Drawn in canvas coordinates, so it stays in place while the body sways.
        rumble.moveTo(160, 176);
        rumble.quadTo(164, 172, 168, 176);
        rumble.quadTo(172, 180, 176, 176);
        p.drawPath(rumble);
        p.restore();
    } else {
        return false;
    }
    return true;
}

}  // namespace petart
