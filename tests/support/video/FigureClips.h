#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <functional>
#include <optional>
#include <vector>

namespace orvik::test {

// Moving clips of a figure, drawn twice: as a camera on a set films it (soft edges, light falloff, a
// vignette, grain, motion blur, a slow pan) and as one label a pixel saying what the pixel shows, so that a
// test can tell for every part of the figure how much of it a cut-out kept.
namespace FigureClips {

// Labels 2 and up are the figure's parts, in the order they were first drawn.
inline constexpr uchar kBackdrop = 0;
inline constexpr uchar kShadow = 1;   // the backdrop in the figure's shade: backdrop all the same
inline constexpr uchar kMixed = 255;  // motion blur mixes what the sub-frames showed here
// What shows the backdrop's own colour inside the figure (a phone's screen): a cut-out may clear it or keep
// it, so it is judged neither as the figure nor as the backdrop.
inline constexpr uchar kEither = 254;
inline constexpr uchar kFirstPart = 2;

// The backdrop and the camera.
struct Set {
    QColor colour;
    double falloff = 0;   // share of brightness lost from the lit top left to the far side
    double vignette = 0;  // share lost in the corners
    double grain = 0;     // noise a pixel, in levels (about one standard deviation)
    double pan = 0;       // pixels the camera turns right a frame: the set and the figure move left
    int blur = 1;         // sub-frames averaged into each frame, over half the frame's time
    // A patch of brighter light on the backdrop, this colour in its middle, fading smoothly into the lit
    // backdrop with no edge over `hotSpotRadius` pixels around `hotSpotAt` (the frame's pixels).
    std::optional<QColor> hotSpot = {};
    QPointF hotSpotAt = {};
    double hotSpotRadius = 0;
};

struct Part {
    QString name;
    QColor colour;     // as first drawn
    double width = 0;  // a line this many pixels wide (a strand, a whisker); 0 for a shape
};

// What a figure draws one sub-frame on: shapes of named parts over the backdrop, and the shadow the figure
// casts on it, which must come first.
class Canvas {
public:
    // `camera` places the set in the frame (a pan moves it).
    Canvas(QImage& colour, QImage& labels, QList<Part>& parts, const QTransform& camera);

    // Where the next shapes go, in the set's coordinates.
    void view(const QTransform& figure);

    void fill(const QPainterPath& path, const QString& part, const QColor& colour);
    void ellipse(const QRectF& box, const QString& part, const QColor& colour);
    // A line `pixels` wide in the frame, whatever the view's scale.
    void stroke(const QPainterPath& line, double pixels, const QString& part, const QColor& colour);
    // Darkens the backdrop inside the ellipse, by `depth` of its brightness in the middle, fading to the rim.
    void shadow(const QRectF& box, double depth);
    // A shape in the colour of the backdrop (a screen showing it), labelled kEither.
    void either(const QPainterPath& path, const QColor& colour);

private:
    void paint(const QPainterPath& path, const QTransform& to, const QString& part, const QColor& colour,
               double width);
    // Fills `path` with `colour` in the frame and with `label` in the labels.
    void draw(const QPainterPath& path, const QTransform& to, const QColor& colour, int label);

    QImage& colour_;
    QImage& labels_;
    QList<Part>& parts_;
    QTransform camera_;
    QTransform view_;
};

// Darkens what `paint` draws on inside the ellipse, by `depth` of its brightness in the middle, fading to
// the rim: a soft cast shadow.
void drawShadow(QPainter& paint, const QRectF& box, double depth);

// Draws the figure at time t, in frames (a fraction for the sub-frames of motion blur).
using Figure = std::function<void(Canvas&, double t)>;

struct Clip {
    QList<QImage> frames;  // RGB32
    QList<QImage> labels;  // Grayscale8
    QList<Part> parts;     // label kFirstPart + i is parts[i]
    // With motion blur, per frame and pixel, bit b set when some sub-frame showed label b there (the
    // backdrop and shadow share bit 0); empty without.
    QList<std::vector<quint32>> seen;
};

// `count` frames of `size`, drawn on all cores.
Clip draw(QSize size, int count, const Set& set, const Figure& figure);

// ---- Figures

// A person in a set of clothes; colours left out leave the part out.
struct Outfit {
    QColor skin{238, 200, 170};
    std::optional<QColor> hair = QColor(70, 45, 30);
    std::optional<QColor> hat;
    QColor eyes{35, 25, 25};
    QColor shirt{200, 70, 60};
    QColor sleeves{200, 70, 60};
    QColor cuffs{240, 236, 228};
    std::optional<QColor> cape;
    double castShadow = 0;    // how dark the shadow the person casts on the floor at their right is
    double shadowFrom = -70;  // where that shadow starts, left of the figure's middle (unscaled pixels)
    QColor trousers{60, 70, 120};
    QColor shoes{90, 60, 40};
    std::optional<QColor> belt;    // across the waist, from side to side
    std::optional<QColor> ball;    // held in the right hand
    std::optional<QColor> bottle;  // held in the left hand, hanging below it
    bool handOnHip = false;        // the left arm bent, its hand on the hip: a closed gap beside the body
    bool feetTogether = false;     // the shoes meet: a closed gap between the legs
    // Radians either side of its rest that the right arm swings in 12 frames. 0.36 moves the hand about
    // 100 pixels in 6 frames at 1280 x 720.
    double swing = 0.36;
    // Pixels the whole figure sways either side and how fast (radians a frame).
    double sway = 40;
    double swaySpeed = 0.5;
    double scale = 0.8;  // of a figure 640 pixels tall
    double lower = 0;    // pixels below the middle of the frame: far enough, the frame cuts the feet off
    // The hat's brim, unscaled: a wide, thin one runs out far from the crown.
    double brimWidth = 200;
    double brimHeight = 28;
    // The shirt and sleeves in checks of these colours, in turn along each row and column (each colour its
    // own part, the first named "shirt" and "sleeves"); none leaves them plain.
    QList<QColor> checks;
    std::optional<QColor> backpack;  // its sides show beside the body, its straps over the shoulders
    // Loose strands out of the hair, 1, 2 and 3 pixels wide, waving as the figure moves; the outer third of
    // each is a part of its own, its tip.
    std::optional<QColor> strands;
    // The size of a check, unscaled: 24 draws checks 19 pixels a side at the usual scale.
    double checkSize = 24;
    // A scarf round the neck whose loose end flies out to the figure's right over the backdrop, waving.
    std::optional<QColor> scarf;
    // A tail, a band 14 pixels wide, from the hip out to the right, its tip crossing over the scarf's end.
    std::optional<QColor> tail;
    // A phone held in the right hand, its screen showing `phoneScreen` with six white icons on it.
    std::optional<QColor> phoneScreen;
    // A bottle held in the right hand, so that it swings with it.
    std::optional<QColor> swungBottle;
};
Figure person(const Outfit& outfit);

// The figures of the earlier, smaller clips at 1280 x 720, swaying and bobbing as they did: a face whose cap
// of green hair makes the top of its outline; a frog; a figure with a dark green cloak swinging at its side
// over its own soft shadow; a figure with green eyes.
Figure greenHair();
Figure frog();
Figure cloak();
Figure greenEyes();
// A plant in a pot swaying: leaves of five greens, dark to pale, on stems 3 pixels wide.
Figure pottedPlant();

}  // namespace FigureClips

}  // namespace orvik::test
