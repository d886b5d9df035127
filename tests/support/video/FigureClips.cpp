/*
 * Draws test clips of moving figures before a lit backdrop, together with label images that tell
 * which part of the figure each pixel shows. draw() runs drawFrame() for the frames in parallel;
 * each call lays down the backdrop and hands a Canvas to the figure, a function of the canvas and
 * the time in frames. A Canvas paints every shape twice, into the picture and into the labels, so
 * the two overlap in the same way. With blur, several moments are drawn and merged into one frame.
 * The figures and the noise follow from the frame's time or index alone, so the order in which
 * threads run does not change a clip.
 */
#include "FigureClips.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <QtConcurrent>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace orvik::test::FigureClips {

namespace {

// The backdrop of frame `index` as lit: the light sits off the top left corner and moves with the set when
// the camera pans; the vignette is the lens's and stays.
QImage backdrop(QSize size, const Set& set, int index) {
    QImage image(size, QImage::Format_RGB32);
    const float w = float(size.width());
    const float h = float(size.height());
    // Pixels the camera has moved by this frame. Adding them to x slides the set to the left, in
    // step with the -pan translation drawFrame() gives the canvas.
    const float shift = float(set.pan * index);
    const auto falloff = float(set.falloff);
    const auto vignette = float(set.vignette);
    const auto red = float(set.colour.red());
    const auto green = float(set.colour.green());
    const auto blue = float(set.colour.blue());
    const QColor spot = set.hotSpot.value_or(set.colour);
    const auto spotX = float(set.hotSpotAt.x());
    const auto spotY = float(set.hotSpotAt.y());
    const auto spotRadius = float(set.hotSpotRadius);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const float v = float(y) / h;
        const float dv = v - 0.5F;
        for (int x = 0; x < size.width(); ++x) {
            const float u = (float(x) + shift) / w;
            // The light sits at (-0.1, -0.1) in units of the frame's sides. The distance is
            // divided by 1.5 and capped at 1: without a pan and with a falloff of 0.5, the top
            // left corner is lit at 0.95 and the bottom right one, 1.56 away, at 0.5.
            const float lit =
                1 -
                falloff * std::min(std::sqrt((u + 0.1F) * (u + 0.1F) + (v + 0.1F) * (v + 0.1F)) / 1.5F, 1.0F);
            const float du = float(x) / w - 0.5F;
            // In the corners du and dv are 0.5 either way and their squares add up to 0.5; the
            // factor 2 makes `vignette` the share of light lost there.
            const float k = lit * (1 - vignette * (du * du + dv * dv) * 2);
            // The spot's share: 1 in its middle, falling to 0 at its radius with a level slope there.
            float share = 0;
            if (set.hotSpot) {
                const float dx = float(x) + shift - spotX;
                const float dy = float(y) - spotY;
                const float r2 = (dx * dx + dy * dy) / (spotRadius * spotRadius);
                // Halfway out r2 is 0.25 and the share 0.75 squared, about 0.56. Beyond the radius
                // it must be cut to 0, as the square would rise again.
                share = r2 < 1 ? (1 - r2) * (1 - r2) : 0;
            }
            // Adding 0.5 rounds to the nearest level, since int() cuts off the fraction; this
            // holds for values that are not negative.
            auto mixed = [share](float own, int lifted) {
                return int(own * (1 - share) + float(lifted) * share + 0.5F);
            };
            row[x] = qRgb(mixed(red * k, spot.red()), mixed(green * k, spot.green()),
                          mixed(blue * k, spot.blue()));
        }
    }
    return image;
}

// Camera noise: mostly brightness (a triangular spread of about `grain` levels either way), a little colour;
// the same for a frame every time.
void addGrain(QImage& image, double grain, int index) {
    if (grain <= 0) {
        return;
    }
    // A xorshift generator seeded from the index alone, so a frame gets its noise whichever thread
    // draws it. The multiplier is odd, so no two indices share a seed.
    quint32 state = 0x9e3779b9u ^ (quint32(index + 1) * 0x85ebca6bu);
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    // In 256ths of a level: the triangle of two bytes spreads 104 either way (one standard deviation), a
    // byte 74.
    const int luma = int(std::lround(256 * grain / 104.1));
    // For a grain of 2, luma comes to 512 / 104.1, rounded to 5, and chroma to 204.8 / 73.9,
    // rounded to 3.
    const int chroma = int(std::lround(256 * 0.4 * grain / 73.9));
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const quint32 a = next();
            const quint32 b = next();
            // Two bytes add up to 0 … 510; less 255 the sum is centred on 0, with middling values
            // the most frequent. All three channels get the same amount, which changes brightness
            // and not hue. At a grain of 2 the extreme is 255 * 5 / 256, about 5 levels.
            const int shared = (int(a & 0xff) + int((a >> 8) & 0xff) - 255) * luma;
            auto channel = [&](int value, quint32 bits) {
                const int noise = shared + (int(bits & 0xff) - 128) * chroma;
                // Integer division cuts towards zero, so half a level is added with the sign of
                // the noise: 200 gives 1 and -200 gives -1. Adding 128 to both would turn -200
                // into 0 and brighten the picture on average.
                return std::clamp(value + (noise + (noise >= 0 ? 128 : -128)) / 256, 0, 255);
            };
            // The low two bytes of `a` went into the brightness; its upper two and the low one of
            // `b` serve the channels, so no byte is used twice.
            row[x] = qRgb(channel(qRed(row[x]), a >> 16), channel(qGreen(row[x]), a >> 24),
                          channel(qBlue(row[x]), b));
        }
    }
}

// What one drawFrame() call returns. Each call fills its own, so frames drawn at the same time
// write to nothing in common.
struct Drawn {
    QImage frame;
    QImage labels;
    // A part's place in this list is its label less kFirstPart.
    QList<Part> parts;
    // For each pixel, row by row, the bits (see bitOf()) of the labels it had in the sub-frames;
    // empty for a frame without blur.
    std::vector<quint32> seen;
};

// What may go either way shares the backdrop's bit.
quint32 bitOf(uchar label) {
    // The first part gets the value 2, the second 4 and so on. The mask has room for 31 parts
    // beside the backdrop's bit; one more would shift by 32, which is undefined.
    return label < kFirstPart || label == kEither ? 1u : 1u << (label - kFirstPart + 1);
}

// One frame: its sub-frames drawn over the lit backdrop (`still` when the camera does not pan) and averaged,
// where the labels of the sub-frames disagree the pixel is mixed; then the grain.
Drawn drawFrame(QSize size, const Set& set, const Figure& figure, int index, const QImage& still) {
    // `still` is a null image when the set pans, so it may be used only without a pan.
    const QImage lit = set.pan == 0 ? still : backdrop(size, set, index);
    const int subFrames = std::max(set.blur, 1);
    const size_t pixels = size_t(size.width()) * size_t(size.height());
    // The frame starts out sharing the backdrop's pixels. QImage copies them on the first write,
    // so painting here leaves `still` intact for the other threads.
    Drawn drawn{lit, QImage(size, QImage::Format_Grayscale8), {}, {}};
    drawn.labels.fill(kBackdrop);
    if (subFrames == 1) {
        Canvas canvas(drawn.frame, drawn.labels, drawn.parts, QTransform::fromTranslate(-set.pan * index, 0));
        figure(canvas, index);
        addGrain(drawn.frame, set.grain, index);
        return drawn;
    }
    std::vector<quint32> sum(pixels * 3, 0);
    drawn.seen.assign(pixels, 0);
    for (int k = 0; k < subFrames; ++k) {
        // The moments cover the first half of the time to the next frame, like a shutter open that
        // long: with 4 sub-frames, frame 10 averages t = 10, 10.125, 10.25 and 10.375.
        const double t = index + 0.5 * k / subFrames;
        // Each moment needs a fresh backdrop, or the poses drawn before it would show through.
        QImage colour = lit;
        QImage labels(size, QImage::Format_Grayscale8);
        labels.fill(kBackdrop);
        {
            // The sub-frames share one list of parts, so a part keeps its label from one to the
            // next and the labels can be compared.
            Canvas canvas(colour, labels, drawn.parts, QTransform::fromTranslate(-set.pan * t, 0));
            figure(canvas, t);
        }
        for (int y = 0; y < size.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
            const uchar* mark = labels.constScanLine(y);
            uchar* merged = drawn.labels.scanLine(y);
            const size_t first = size_t(y) * size_t(size.width());
            quint32* total = sum.data() + first * 3;
            for (int x = 0; x < size.width(); ++x) {
                total[3 * x] += quint32(qRed(row[x]));
                total[3 * x + 1] += quint32(qGreen(row[x]));
                total[3 * x + 2] += quint32(qBlue(row[x]));
                // The first sub-frame sets the label and a later one that disagrees turns it into
                // kMixed. It stays so, whatever labels follow.
                merged[x] = k == 0 || merged[x] == mark[x] ? mark[x] : kMixed;
                // Keeps which labels met in the pixel, which kMixed alone does not tell.
                drawn.seen[first + size_t(x)] |= bitOf(mark[x]);
            }
        }
    }
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(drawn.frame.scanLine(y));
        const quint32* total = sum.data() + size_t(y) * size_t(size.width()) * 3;
        for (int x = 0; x < size.width(); ++x) {
            auto mean = [&](int c) {
                // Adding half the divisor rounds to the nearest level: a total of 11 over 4
                // sub-frames gives 13 / 4 = 3, where plain division would give 2.
                return int((total[3 * x + c] + quint32(subFrames / 2)) / quint32(subFrames));
            };
            row[x] = qRgb(mean(0), mean(1), mean(2));
        }
    }
    // Comes after the averaging, which would otherwise flatten the noise.
    addGrain(drawn.frame, set.grain, index);
    return drawn;
}

QPainterPath ellipsePath(const QRectF& box) {
    QPainterPath path;
    path.addEllipse(box);
    return path;
}

QPainterPath rectPath(const QRectF& box, double radius = 0) {
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
}

// Dark eyes, or eyes of `iris` with dark pupils, `spread` either side of `centre`.
void drawEyes(Canvas& canvas, QPointF centre, double spread, std::optional<QColor> iris = {}) {
    for (const double side : {-1.0, 1.0}) {
        const QPointF eye = centre + QPointF(side * spread, 0);
        if (iris) {
            canvas.ellipse(QRectF(eye - QPointF(13, 15), QSizeF(26, 30)), "irises", *iris);
        }
        // Painted after the iris, which is larger (26 x 30 against 10 x 12) and would cover it.
        canvas.ellipse(QRectF(eye - QPointF(5, 6), QSizeF(10, 12)), iris ? "pupils" : "eyes",
                       QColor(40, 30, 30));
    }
}

// The shirt, plain or in checks. Checks are laid over a shirt of the first colour, so that where two meet
// the edge mixes their colours and nothing of the backdrop.
void drawShirt(Canvas& canvas, const Outfit& outfit) {
    const QRectF box(-95, 225, 190, 215);
    const QPainterPath shirt = rectPath(box, 36);
    if (outfit.checks.isEmpty()) {
        canvas.fill(shirt, "shirt", outfit.shirt);
        return;
    }
    canvas.fill(shirt, "shirt", outfit.checks.first());
    const double side = outfit.checkSize;
    const auto colours = int(outfit.checks.size());
    // The checks run from the box's top left corner until they pass its far sides; checkSize must
    // be above 0, or the loops would not end.
    for (int row = 0; row * side < box.height(); ++row) {
        for (int column = 0; column * side < box.width(); ++column) {
            // Each row starts two colours further on. With three colours the rows begin with 0, 2,
            // 1, so no check touches its own colour beside, above or below it.
            const int k = (column + 2 * row) % colours;
            if (k == 0) {
                continue;
            }
            const QRectF check(box.left() + column * side, box.top() + row * side, side, side);
            // Cut to the shirt's outline, as the checks at its rim reach beyond the rounded
            // corners. The second colour becomes the part "shirt 2", while the first keeps the
            // name "shirt".
            canvas.fill(shirt.intersected(rectPath(check)), QString("shirt %1").arg(k + 1), outfit.checks[k]);
        }
    }
}

// Round the neck, its loose end flying out to the figure's right (the viewer's left) above the shoulder, in a
// wave that runs along it.
void drawScarf(Canvas& canvas, const QColor& colour, double t) {
    canvas.fill(rectPath(QRectF(-42, 192, 84, 30), 10), "scarf", colour);
    constexpr int kSteps = 24;
    // The middle line of the loose end, from u = 0 at the neck to 1 at the tip. The wave's height
    // is multiplied by u, so the end stays fixed at the neck and moves up to 22 units at the tip.
    auto centre = [t](double u) {
        return QPointF(-30 - 230 * u, 206 + 30 * u + 22 * u * std::sin(6 * u - 1.1 * t));
    };
    QPainterPath end;
    // Along the upper edge to the tip, then back along the lower one: 25 points each way enclose a
    // band 28 units high.
    for (int k = 0; k <= kSteps; ++k) {
        const QPointF at = centre(double(k) / kSteps) - QPointF(0, 14);
        k == 0 ? end.moveTo(at) : end.lineTo(at);
    }
    for (int k = kSteps; k >= 0; --k) {
        end.lineTo(centre(double(k) / kSteps) + QPointF(0, 14));
    }
    end.closeSubpath();
    canvas.fill(end, "scarf", colour);
}

// From behind the hip out to the figure's right and up, over the scarf's end to beyond it, swaying.
void drawTail(Canvas& canvas, const QColor& colour, double t) {
    // Added only to the second control point and the tip, so the root stays at the hip.
    const double sway = 15 * std::sin(0.7 * t);
    QPainterPath line(QPointF(-80, 430));
    line.cubicTo(QPointF(-200, 440), QPointF(-250 + sway, 330), QPointF(-215 + sway, 150));
    // The curve has no area to fill; the stroker turns it into an outline 18 units wide, which
    // then scales with the figure.
    QPainterPathStroker stroke;
    stroke.setWidth(18);
    stroke.setCapStyle(Qt::RoundCap);
    canvas.fill(stroke.createStroke(line), "tail", colour);
}

// In the hand, the screen showing `screen` with two columns of three white icons.
void drawPhone(Canvas& canvas, const QColor& screen) {
    canvas.fill(rectPath(QRectF(-30, 168, 60, 112), 9), "phone", QColor(28, 28, 32));
    // Marked kEither and not as a named part. The icons are drawn later and put their own label
    // back over it.
    canvas.either(rectPath(QRectF(-24, 176, 48, 96), 3), screen);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 2; ++column) {
            canvas.fill(rectPath(QRectF(-19 + 22 * column, 184 + 28 * row, 16, 16), 4), "icons",
                        QColor(246, 246, 246));
        }
    }
}

// The earlier figures sway and bob about the middle of a 1280 x 720 frame at twice their first size.
Figure swaying(void (*draw)(Canvas&, QPointF, double)) {
    // `draw` is a plain function pointer, so the lambdas given to it cannot capture anything: what
    // changes from frame to frame comes in through t.
    return [draw](Canvas& canvas, double t) {
        const QPointF centre(640 + 60 * std::sin(0.5 * t), 360 + 16 * std::sin(0.9 * t));
        canvas.view(QTransform::fromTranslate(centre.x(), centre.y()).scale(2, 2));
        draw(canvas, QPointF(0, 0), t);
    };
}

}  // namespace

// Keeps hold of the caller's images and list, which must outlive the canvas. The list may already
// contain parts from an earlier sub-frame. Until view() is called, shapes are placed by the camera
// alone.
Canvas::Canvas(QImage& colour, QImage& labels, QList<Part>& parts, const QTransform& camera)
    : colour_(colour), labels_(labels), parts_(parts), camera_(camera), view_(camera) {}

void Canvas::view(const QTransform& figure) {
    // Replaces the last view and does not add to it. Qt applies the left factor first: figure to
    // set, then set to frame.
    view_ = figure * camera_;
}

void Canvas::fill(const QPainterPath& path, const QString& part, const QColor& colour) {
    paint(path, view_, part, colour, 0);
}

// The line is mapped to frame pixels before it is widened and then painted without a transform. A
// width of 3 therefore stays 3 pixels whatever the figure's scale.
void Canvas::stroke(const QPainterPath& line, double pixels, const QString& part, const QColor& colour) {
    QPainterPathStroker stroker;
    stroker.setWidth(pixels);
    // Flat ends stop exactly where the line does, so two pieces laid end to end, as person() draws
    // its strands, do not run over each other.
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    paint(stroker.createStroke(view_.map(line)), QTransform(), part, colour, pixels);
}

// Finds the part by name and paints with its label. Shapes that share a name thus form one part,
// whose listed colour and width remain those of its first shape. A new name is appended, which
// leaves the labels given out before unchanged.
void Canvas::paint(const QPainterPath& path, const QTransform& to, const QString& part, const QColor& colour,
                   double width) {
    qsizetype index = 0;
    while (index < parts_.size() && parts_[index].name != part) {
        ++index;
    }
    if (index == parts_.size()) {
        parts_.append(Part{part, colour, width});
    }
    draw(path, to, colour, kFirstPart + int(index));
}

void Canvas::either(const QPainterPath& path, const QColor& colour) {
    draw(path, view_, colour, kEither);
}

void Canvas::draw(const QPainterPath& path, const QTransform& to, const QColor& colour, int label) {
    QPainter paint(&colour_);
    paint.setRenderHint(QPainter::Antialiasing);
    paint.setTransform(to);
    paint.fillPath(path, colour);
    // Without antialiasing, unlike the picture: an edge blended from two labels would be a number
    // that means another part or none.
    QPainter mark(&labels_);
    mark.setTransform(to);
    mark.fillPath(path, QColor(label, label, label));
}

void Canvas::ellipse(const QRectF& box, const QString& part, const QColor& colour) {
    fill(ellipsePath(box), part, colour);
}

void drawShadow(QPainter& paint, const QRectF& box, double depth) {
    paint.setRenderHint(QPainter::Antialiasing);
    QRadialGradient gradient(0.5, 0.5, 0.5);
    // Measures the gradient in units of the box, so it becomes an ellipse that fades out exactly
    // at the rim. A depth of 0.45 gives an alpha of 114 in the middle, 91 at 0.6 of the way and 0
    // at the edge.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, QColor(0, 0, 0, int(255 * depth)));
    gradient.setColorAt(0.6, QColor(0, 0, 0, int(255 * depth * 0.8)));
    gradient.setColorAt(1, QColor(0, 0, 0, 0));
    paint.setPen(Qt::NoPen);
    paint.setBrush(gradient);
    paint.drawEllipse(box);
}

// Covers whatever was labelled there before, so a figure has to call it before drawing what stands
// on the shadow. The whole ellipse is marked, its faint rim included, and no part is listed.
void Canvas::shadow(const QRectF& box, double depth) {
    QPainter paint(&colour_);
    paint.setTransform(view_);
    drawShadow(paint, box, depth);
    QPainter mark(&labels_);
    mark.setTransform(view_);
    mark.setPen(Qt::NoPen);
    mark.setBrush(QColor(kShadow, kShadow, kShadow));
    mark.drawEllipse(box);
}

Clip draw(QSize size, int count, const Set& set, const Figure& figure) {
    QList<int> indices;
    for (int i = 0; i < count; ++i) {
        indices << i;
    }
    // Without a pan every frame has the same backdrop.
    const QImage still = set.pan == 0 ? backdrop(size, set, 0) : QImage();
    // Returns once every frame is done, so the references in the lambda stay valid, and keeps the
    // order of the indices. Several threads call `figure` at once: it must not change anything
    // they share.
    const QList<Drawn> drawn =
        QtConcurrent::blockingMapped(indices, [&](int i) { return drawFrame(size, set, figure, i, still); });
    Clip clip;
    for (const Drawn& frame : drawn) {
        // A part first drawn in a later frame takes the next label there; the figures draw every part in
        // every frame, in the same order, so the lists agree.
        if (frame.parts.size() > clip.parts.size()) {
            clip.parts = frame.parts;
        }
        clip.frames << frame.frame;
        clip.labels << frame.labels;
        // Filled when the set has blur and empty otherwise, so clip.seen has either an entry for
        // each frame or none.
        if (!frame.seen.empty()) {
            clip.seen << frame.seen;
        }
    }
    return clip;
}

// The outfit is copied into the returned function, which may outlive the argument. Shapes are
// painted from back to front, and that order decides both the picture and the labels wherever they
// overlap. The figure is about 640 units tall, with x = 0 down its middle and y growing downwards.
Figure person(const Outfit& outfit) {
    return [outfit](Canvas& canvas, double t) {
        const double s = outfit.scale;
        // Centres the 640 units in the 720 pixels of height before `lower` and the bobbing are
        // added: the figure starts at y = 40 at a scale of 1 and at 200 at a scale of 0.5.
        const QPointF top(640 + outfit.sway * std::sin(outfit.swaySpeed * t),
                          (720 - 640 * s) / 2 + outfit.lower + 8 * std::sin(0.9 * t));
        const QTransform body = QTransform::fromTranslate(top.x(), top.y()).scale(s, s);
        canvas.view(body);
        if (outfit.castShadow > 0) {
            canvas.shadow(QRectF(outfit.shadowFrom, 596, 380, 64), outfit.castShadow);
        }
        if (outfit.cape) {
            QPainterPath cape;
            // Moves the hem only; the two upper corners stay at the shoulders.
            const double flap = 14 * std::sin(1.3 * t);
            cape.moveTo(-80, 232);
            cape.lineTo(-200 + flap, 500);
            cape.lineTo(-60 + flap, 500);
            cape.lineTo(0, 240);
            cape.closeSubpath();
            canvas.fill(cape, "cape", *outfit.cape);
        }
        canvas.fill(rectPath(QRectF(-90, 420, 180, 60), 20), "trousers", outfit.trousers);
        canvas.fill(rectPath(QRectF(-85, 440, 72, 170)), "trousers", outfit.trousers);
        canvas.fill(rectPath(QRectF(13, 440, 72, 170)), "trousers", outfit.trousers);
        // The shoes normally end 12 units either side of the middle. 16 more each closes the gap
        // and lets them overlap by 8.
        const double inward = outfit.feetTogether ? 16 : 0;
        canvas.ellipse(QRectF(-108, 590, 96 + inward, 44), "shoes", outfit.shoes);
        canvas.ellipse(QRectF(12 - inward, 590, 96 + inward, 44), "shoes", outfit.shoes);
        if (outfit.backpack) {
            canvas.fill(rectPath(QRectF(-122, 236, 244, 180), 26), "backpack", *outfit.backpack);
        }
        drawShirt(canvas, outfit);
        // The straps go over the shirt and the pack under it, which is why they are drawn apart.
        // The shared name makes them one part.
        if (outfit.backpack) {
            for (const double x : {-62.0, 42.0}) {
                canvas.fill(rectPath(QRectF(x, 226, 20, 150), 6), "backpack", *outfit.backpack);
            }
        }
        if (outfit.belt) {
            canvas.fill(rectPath(QRectF(-97, 398, 194, 30), 4), "belt", *outfit.belt);
        }
        canvas.fill(rectPath(QRectF(-22, 180, 44, 55)), "head", outfit.skin);
        canvas.ellipse(QRectF(-70, 40, 140, 160), "head", outfit.skin);
        if (outfit.hair) {
            // The ellipse reaches down to y = 152, but only what lies above 92 is kept, clear of
            // the eyes that begin at 108.
            canvas.fill(
                ellipsePath(QRectF(-76, 32, 152, 120)).intersected(rectPath(QRectF(-80, 20, 160, 72))),
                "hair", *outfit.hair);
        }
        if (outfit.strands) {
            // Out of the hair's rim, curling further the further out, the tip whipping to and fro.
            for (const auto& [pixels, degrees] :
                 {std::pair{1, 145.0}, std::pair{2, 90.0}, std::pair{3, 35.0}}) {
                const double a = degrees / 180 * std::numbers::pi;
                // Angles run anticlockwise from the right; the minus is there because y grows
                // downwards. 90 degrees gives (0, -1), straight up.
                const QPointF out(std::cos(a), -std::sin(a));
                const QPointF across(-out.y(), out.x());
                // Slightly inside the hair's rim, whose radii are 76 and 60, so no gap opens at
                // the root.
                const QPointF base(70 * out.x(), 92 + 55 * out.y());
                const double bend = 30 * std::sin(0.8 * t + pixels);
                auto along = [&](double from, double to) {
                    QPainterPath line;
                    for (int k = 0; k <= 12; ++k) {
                        const double u = from + (to - from) * k / 12;
                        // The bend grows with the square of u: none at the root, a quarter of it
                        // halfway and all of it at the tip.
                        const QPointF at = base + 100 * u * out + bend * u * u * across;
                        k == 0 ? line.moveTo(at) : line.lineTo(at);
                    }
                    return line;
                };
                const QString name = QString("strand %1 px").arg(pixels);
                // The outer third is a part of its own. Both pieces come from the same curve, so
                // they meet at u = 2/3.
                canvas.stroke(along(0, 2.0 / 3), pixels, name, *outfit.strands);
                canvas.stroke(along(2.0 / 3, 1), pixels, name + " tip", *outfit.strands);
            }
        }
        if (outfit.hat) {
            canvas.fill(rectPath(QRectF(-60, 0, 120, 55), 14), "hat", *outfit.hat);
            canvas.ellipse(QRectF(-outfit.brimWidth / 2, 54 - outfit.brimHeight / 2, outfit.brimWidth,
                                  outfit.brimHeight),
                           "hat", *outfit.hat);
        }
        canvas.ellipse(QRectF(-36, 108, 16, 20), "eyes", outfit.eyes);
        canvas.ellipse(QRectF(20, 108, 16, 20), "eyes", outfit.eyes);
        if (outfit.scarf) {
            drawScarf(canvas, *outfit.scarf, t);
        }
        if (outfit.tail) {
            drawTail(canvas, *outfit.tail, t);
        }
        constexpr double kDegrees = 180 / std::numbers::pi;
        // The left arm hangs and sways a little; the right one swings out and back every 12 frames, at its
        // widest in the first frame of every run of 6.
        const double left = 0.15 + 0.04 * std::sin(0.7 * t);
        // In radians from hanging straight down. With a swing of 0.5 the arm stands at 0.75 when t
        // = 0 and at -0.25 when t = 6.
        const double right = 0.25 + outfit.swing * std::cos(2 * std::numbers::pi * t / 12);
        // The signs differ because a positive angle turns a hanging arm to the viewer's left: each
        // arm opens away from the body.
        for (const auto& [side, angle] :
             {std::pair{QString("left"), kDegrees * left}, std::pair{QString("right"), -kDegrees * right}}) {
            const double x = side == "left" ? -95 : 95;
            if (side == "left" && outfit.handOnHip) {
                // Upper arm out to the elbow, forearm back in to the hip: the gap they close with the body's
                // side is the backdrop.
                const QPointF elbow(-215, 335);
                const QPointF hip(-88, 405);
                canvas.view(body);
                QPainterPathStroker stroke;
                stroke.setWidth(44);
                stroke.setCapStyle(Qt::RoundCap);
                stroke.setJoinStyle(Qt::RoundJoin);
                QPainterPath upper(QPointF(-95, 250));
                upper.lineTo(elbow);
                QPainterPath fore(elbow);
                fore.lineTo(hip);
                // United into one outline, so the elbow is filled once and without a seam.
                canvas.fill(stroke.createStroke(upper).united(stroke.createStroke(fore)), "left sleeve",
                            outfit.sleeves);
                canvas.ellipse(QRectF(hip - QPointF(24, 24), QSizeF(48, 48)), "left hand", outfit.skin);
                // Skips the hanging arm with all it carries: in this pose neither the cuff nor
                // `bottle` is drawn.
                continue;
            }
            // The arm is drawn hanging from (0, 0): it is turned first, then moved to the
            // shoulder, then placed with the body. What the hand holds uses the same view and
            // swings along, painted after the hand and so over it.
            canvas.view(QTransform().translate(x, 245).rotate(angle) * body);
            canvas.fill(rectPath(QRectF(-23, -10, 46, 150), 18), side + " sleeve", outfit.sleeves);
            canvas.fill(rectPath(QRectF(-24, 128, 48, 24), 6), side + " cuff", outfit.cuffs);
            canvas.ellipse(QRectF(-24, 150, 48, 48), side + " hand", outfit.skin);
            if (side == "left" && outfit.bottle) {
                canvas.fill(rectPath(QRectF(-17, 160, 34, 110), 10), "bottle", *outfit.bottle);
            }
            if (side == "right" && outfit.swungBottle) {
                canvas.fill(rectPath(QRectF(-17, 160, 34, 110), 10), "bottle", *outfit.swungBottle);
            }
            if (side == "right" && outfit.phoneScreen) {
                drawPhone(canvas, *outfit.phoneScreen);
            }
            if (side == "right" && outfit.ball) {
                canvas.ellipse(QRectF(-38, 168, 76, 76), "ball", *outfit.ball);
            }
        }
    };
}

Figure greenHair() {
    return swaying([](Canvas& f, QPointF c, double) {
        f.ellipse(QRectF(c - QPointF(90, 100), QSizeF(180, 200)), "face", QColor(245, 225, 190));
        // The hair is 8 units wider than the face on either side and cut off 30 above its middle,
        // so it sits on the head like a cap.
        f.fill(ellipsePath(QRectF(c - QPointF(98, 110), QSizeF(196, 190)))
                   .intersected(rectPath(QRectF(c - QPointF(120, 130), QSizeF(240, 100)))),
               "hair", QColor(60, 170, 50));
        drawEyes(f, c + QPointF(0, 10), 36);
        f.ellipse(QRectF(c + QPointF(-20, 50), QSizeF(40, 12)), "mouth", QColor(40, 30, 30));
    });
}

Figure frog() {
    return swaying([](Canvas& f, QPointF c, double) {
        f.ellipse(QRectF(c - QPointF(80, 55), QSizeF(160, 120)), "body", QColor(90, 200, 60));
        f.ellipse(QRectF(c - QPointF(40, 5), QSizeF(80, 60)), "belly", QColor(170, 225, 120));
        // The two bumps share the name of the trunk, so all three make one part.
        f.ellipse(QRectF(c - QPointF(60, 80), QSizeF(44, 44)), "body", QColor(90, 200, 60));
        f.ellipse(QRectF(c - QPointF(-16, 80), QSizeF(44, 44)), "body", QColor(90, 200, 60));
        // The bumps span 16 to 60 units either side of the middle, which puts their centres 38 out
        // and 58 up, where the eyes go.
        drawEyes(f, c - QPointF(0, 58), 38);
        f.ellipse(QRectF(c + QPointF(-30, -18), QSizeF(60, 8)), "mouth", QColor(40, 30, 30));
    });
}

Figure cloak() {
    return swaying([](Canvas& f, QPointF c, double t) {
        f.shadow(QRectF(c + QPointF(-100, 95), QSizeF(200, 30)), 0.45);
        f.ellipse(QRectF(c + QPointF(-60, -20), QSizeF(120, 130)), "body", QColor(235, 150, 70));
        // Slides up to 5 units against the body, on top of the sway of the whole figure.
        f.ellipse(QRectF(c + QPointF(10 + 5 * std::sin(1.3 * t), -10), QSizeF(80, 120)), "cloak",
                  QColor(50, 120, 40));
        f.ellipse(QRectF(c - QPointF(55, 110), QSizeF(110, 110)), "head", QColor(245, 225, 190));
        drawEyes(f, c - QPointF(0, 60), 22);
    });
}

Figure pottedPlant() {
    return [](Canvas& canvas, double t) {
        // Unlike the other figures it only moves sideways, and its shapes are given in pixels of
        // the frame's height.
        canvas.view(QTransform::fromTranslate(640 + 40 * std::sin(0.5 * t), 0));
        QPainterPath pot;
        pot.moveTo(-90, 530);
        pot.lineTo(90, 530);
        pot.lineTo(70, 668);
        pot.lineTo(-70, 668);
        pot.closeSubpath();
        canvas.fill(pot, "pot", QColor(176, 88, 56));
        canvas.fill(rectPath(QRectF(-102, 506, 204, 32), 6), "pot rim", QColor(150, 70, 45));
        const QColor kStem(45, 125, 40);
        // Dark to pale, each leaf its own part.
        const std::array<std::pair<const char*, QColor>, 5> leaves{{{"dark leaf", QColor(25, 80, 35)},
                                                                    {"mid leaf", QColor(50, 140, 45)},
                                                                    {"forest leaf", QColor(34, 139, 34)},
                                                                    {"bright leaf", QColor(90, 185, 70)},
                                                                    {"pale leaf", QColor(160, 215, 125)}}};
        constexpr std::array<double, 5> kAngles{-62, -30, 0, 30, 62};  // degrees from upright
        constexpr std::array<double, 5> kLengths{230, 300, 330, 290, 240};
        for (std::size_t k = 0; k < leaves.size(); ++k) {
            // Each leaf nods by up to 6 degrees; adding k to the phase keeps them from moving in
            // step.
            const double a = (kAngles[k] + 6 * std::sin(0.6 * t + double(k))) / 180 * std::numbers::pi;
            // The angle is measured from upright, so the sine gives x: 0 degrees points to (0,
            // -1).
            const QPointF out(std::sin(a), -std::cos(a));
            const QPointF base(0, 510);
            const QPointF tip = base + kLengths[k] * out;
            QPainterPath stem(base);
            // The control point lies 18 units to the right of the stem's middle, which bows the
            // stem a little.
            stem.quadTo(base + 0.5 * kLengths[k] * out + QPointF(18, 0), tip);
            canvas.stroke(stem, 3, "stems", kStem);
            // Turns the x axis along the stem and starts at its tip. The leaf begins 4 units
            // before that point, so it covers the stem's end.
            const QTransform leaf = QTransform()
                                        .translate(tip.x(), tip.y())
                                        .rotate(std::atan2(out.y(), out.x()) * 180 / std::numbers::pi);
            canvas.fill(leaf.map(ellipsePath(QRectF(-4, -24, 124, 48))), leaves[k].first, leaves[k].second);
        }
    };
}

Figure greenEyes() {
    return swaying([](Canvas& f, QPointF c, double) {
        f.ellipse(QRectF(c + QPointF(-70, -10), QSizeF(140, 120)), "body", QColor(235, 150, 70));
        f.ellipse(QRectF(c - QPointF(70, 120), QSizeF(140, 130)), "head", QColor(245, 225, 190));
        // Given an iris colour, drawEyes() lists "irises" and "pupils" in place of "eyes".
        drawEyes(f, c - QPointF(0, 60), 32, QColor(60, 200, 90));
    });
}

}  // namespace orvik::test::FigureClips
