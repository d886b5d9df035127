#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

#include "generation/PetAnimator.h"
#include "generation/PetImageMaker.h"
#include "support/video/FigureClips.h"
#include "support/video/VideoClipBuilder.h"

using namespace orvik;
using namespace orvik::test;
namespace Clips = orvik::test::FigureClips;

// Moving 1280 x 720 clips of a figure, encoded as a video service delivers them (H.264 4:2:0 at a constant
// rate factor of 20 to 23, with grain), baked as the developer mode bakes them (24 frames at 512 pixels),
// and compared part by part with the figure as it was drawn.
//
// What a row checks, in the baked frames:
// - every part, green or not, is solid (alpha 200 or more) in at least 97 % of its pixels two pixels in from
//   its edge, in every frame;
// - no part's solid share changes by more than 5 points from one frame to the next;
// - no pixel of the backdrop (or of the figure's shadow on it) three pixels or more from the figure is
//   solid (alpha 129 or more);
// - no green tint on the outline: of the pixels within those distances of the figure's outline that show
//   (alpha 64 or more), at most kTintTolerance a frame have a green excess G - max(R, B), taken from the
//   colour with the alpha divided out, above 24, unless a green part lies within three pixels;
// - no dark rim on the outline: of those pixels that are solid (alpha 200 or more), at most kRimShare of them
//   a frame are darker (luma, alpha divided out) by more than kRimDarker than the darkest part within three
//   pixels (or seen there by the motion blur): taking the backdrop's green out of a blurred edge without
//   taking out its share leaves a rim darker than anything drawn there. A sharp edge leaves a few such
//   pixels where compression smears its colours.
// - a green part keeps its green: of its solid pixels two pixels in, at least 97 % a frame keep half its
//   drawn green excess or more.
// - no seams: every pixel two pixels or more inside the whole figure (where two parts meet too, not only
//   within each part; with motion blur, where the sub-frames showed one part) is solid, but for
//   kSeamTolerance a frame: where compression, which keeps colour at half the resolution, leaves a part no
//   way to be told from the backdrop. A dark green check is as bright as the backdrop: a sliver of it a pixel
//   or two wide, between a sleeve and the backdrop above the shoulder, takes its neighbours' colour and reads
//   as a blend of the sleeve and the backdrop; the blotches compression leaves inside a near green cape read
//   as a ramp down to the backdrop. An edge between two parts taken for a mix with the backdrop, or their
//   border pulled within the grain of it and taken for a gap of it, leaves more (30 in a frame of the
//   checked shirt, 19 of the near greens). A row may allow more where the table shows a limit
//   (kSeamsOfFastNearGreens).
// - a part drawn as a line 1 to 3 pixels wide (a strand), too thin for the inset, is judged by what shows of
//   it at the baked scale: of the pixels it covers half or more of, at least kLineKept a frame have a pixel
//   within one holding half the alpha it covers and half its drawn green excess; and the alpha around it,
//   away from the other parts, sums to kLineOpacityLeast to kLineOpacityMost times what it covers (no line
//   faded away, none widened into a band of backdrop).
// Parts with fewer than kFewest pixels two pixels in are too small to judge in that frame.
//
// ORVIK_TEST_DUMP_DIR=<folder> writes, per row and frame, <folder>/<row>/NNN.png: the drawn frame cut and
// scaled as the bake cuts it, the baked frame over a checkerboard, and where the checks failed (red: a part
// pixel not solid, orange: a seam, yellow: backdrop kept, magenta: a green tint, cyan: a dark rim, blue: a
// green part's pixel that lost its green), and the row's clip as <folder>/<row>.mp4.

// Named rather than anonymous: CI compiles this folder in batches, where its names would meet the other
// tests'.
namespace baked_figure {

constexpr QSize kClipSize(1280, 720);
constexpr int kFrames = 24;
constexpr int kCanvas = 512;
constexpr int kSolid = 200;
constexpr int kBackdropSolid = 129;
constexpr int kShows = 64;
constexpr int kTintExcess = 24;
constexpr int kTintTolerance = 25;
constexpr int kRimDarker = 24;
constexpr double kRimShare = 0.05;
constexpr int kRimSolid = kSolid;
constexpr double kMinShare = 0.97;
constexpr double kMaxStep = 0.05;
constexpr int kFewest = 30;
constexpr int kSeamTolerance = 10;
// Of a part close to the backdrop's colour swung fast beside another, a few edges compression smears between
// the two read as a ramp down to the backdrop, and a pixel or two it pulls within the backdrop's grain reads
// as a gap of it, with a ring around it.
constexpr int kSeamsOfFastNearGreens = 40;
constexpr double kInset = 2;         // output pixels in from a part's edge
constexpr double kBackdropAway = 3;  // output pixels from the figure
// The anchor clip's rectangle sets the bake's crop box: this much room around everything the figure covers.
constexpr int kRoom = 20;

const QColor kChroma(0, 177, 64);
const QColor kBlackSet(4, 4, 5);

struct Row {
    const char* name;
    Clips::Set set;
    Clips::Figure figure;
    int crf = 20;
    int seamTolerance = kSeamTolerance;
    // A case the bake does not meet yet, named in the README's limits: its row is disabled, and runs with
    // --gtest_also_run_disabled_tests.
    bool limit = false;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// A green backdrop as a studio lights it: brighter at the top left, darker in the corners, a little grain.
Clips::Set litGreen(double grain = 2.5) {
    return Clips::Set{kChroma, 0.22, 0.3, grain};
}

Clips::Set flat(const QColor& colour) {
    return Clips::Set{colour, 0, 0, 1.5};
}

Clips::Outfit withGreenHair() {
    Clips::Outfit outfit;
    outfit.hair = QColor(60, 170, 50);
    return outfit;
}

QList<Row> allRows() {
    Clips::Outfit swinging = withGreenHair();
    swinging.sleeves = QColor(60, 80, 160);

    Clips::Outfit nearGreens;
    nearGreens.cape = QColor(34, 139, 34);
    nearGreens.shirt = QColor(30, 150, 60);
    nearGreens.sleeves = QColor(30, 150, 60);
    nearGreens.hat = QColor(20, 160, 95);

    Clips::Outfit jacket;
    jacket.shirt = QColor(0, 112, 40);
    jacket.sleeves = QColor(0, 112, 40);

    Clips::Outfit darkOnBlack;
    darkOnBlack.trousers = QColor(38, 36, 40);
    darkOnBlack.shoes = QColor(30, 25, 28);

    Clips::Outfit blurred;
    blurred.sleeves = QColor(40, 155, 65);
    blurred.shirt = QColor(230, 220, 200);
    blurred.sway = 70;
    blurred.swaySpeed = 0.8;
    blurred.swing = 0.5;

    Clips::Outfit shadowed = withGreenHair();
    shadowed.castShadow = 0.5;

    Clips::Outfit plain;
    plain.sleeves = QColor(60, 80, 160);

    Clips::Outfit cut = withGreenHair();
    cut.scale = 1;
    cut.lower = 130;

    // Parts in the backdrop's own hue, told from it only by how far they lie from the backdrop next to them.
    Clips::Outfit holding;
    holding.ball = QColor(10, 228, 84);
    holding.bottle = QColor(0, 110, 40);

    Clips::Outfit booted = withGreenHair();
    booted.shoes = QColor(0, 80, 29);
    booted.castShadow = 0.5;
    booted.shadowFrom = 96;  // from the right boot's toe: the boots stand beside it

    Clips::Outfit belted;
    belted.belt = QColor(10, 220, 80);

    Clips::Outfit akimbo;
    akimbo.handOnHip = true;
    akimbo.feetTogether = true;

    // A brim thin enough to lie wholly within the backdrop's smear, running far out from the crown.
    Clips::Outfit sunHat;
    sunHat.hat = QColor(34, 139, 34);
    sunHat.brimWidth = 360;
    sunHat.brimHeight = 14;

    // A pale green beside white cuffs, near the mixes a blur makes of the two colours but flat: solid.
    Clips::Outfit paleGreen;
    paleGreen.shirt = QColor(144, 238, 144);
    paleGreen.sleeves = QColor(144, 238, 144);

    // Checks of greens among other colours: every border between two is inside the figure.
    Clips::Outfit checked;
    checked.checks = {QColor(0, 152, 116), QColor(240, 236, 228), QColor(30, 40, 90), QColor(30, 130, 60)};

    Clips::Outfit backpacked;
    backpacked.backpack = QColor(50, 205, 50);
    // Loose strands of the hair's green, 1 to 3 pixels wide: thinner than the edge the matte parts.
    Clips::Outfit stranded = withGreenHair();
    stranded.strands = QColor(60, 170, 50);
    // Sleeves near the backdrop's colour flung out and back fast under heavy blur: skin hands at their ends,
    // joined to the body only by the faint mix the blur makes of the sleeves and the backdrop.
    Clips::Outfit flung;
    flung.sleeves = QColor(20, 150, 70);
    flung.swing = 0.9;
    flung.sway = 70;
    flung.swaySpeed = 0.8;

    // Sleeves close to the backdrop's colour swung fast beside the body with no blur: their border with it
    // and the blotches compression leaves in them lie as near the backdrop as a blend with it does.
    Clips::Outfit swung;
    swung.sleeves = QColor(20, 150, 70);
    swung.swing = 0.9;
    swung.sway = 80;
    swung.swaySpeed = 0.8;

    // A pet in a scarf of a green close to the backdrop's, its loose end waving over the backdrop, and a
    // purple tail crossing it.
    Clips::Outfit scarfed;
    scarfed.scarf = QColor(0, 140, 50);
    scarfed.tail = QColor(120, 60, 160);

    // Checks smaller than the compression's blocks of colour: every border between two is inside the figure.
    Clips::Outfit smallChecks;
    smallChecks.checks = {QColor(80, 200, 120), QColor(245, 245, 240)};
    smallChecks.checkSize = 17.5;  // 14 pixels in the frame

    // Sleeves nearer the backdrop still, flung further under heavier blur.
    Clips::Outfit flungFar = flung;
    flungFar.sleeves = QColor(15, 160, 68);
    flungFar.swing = 1.1;

    // Shoes barely lighter than the black backdrop, the feet together and a hand on the hip: closed gaps.
    Clips::Outfit blackShoes;
    blackShoes.trousers = QColor(38, 36, 40);
    blackShoes.shoes = QColor(22, 20, 24);
    blackShoes.handOnHip = true;
    blackShoes.feetTogether = true;

    // A phone whose screen shows the backdrop's green, with white icons on it.
    Clips::Outfit phoned;
    phoned.phoneScreen = kChroma;

    // A bottle of the backdrop's hue swung fast: the blur softens its two sides across the swing, the two
    // along it stay sharp.
    Clips::Outfit bottleSwung;
    bottleSwung.swungBottle = QColor(0, 120, 43);
    bottleSwung.swing = 0.9;

    // A hot spot of light on the creased backdrop beside the left shoulder, over the closed gap between the
    // arm on the hip and the body.
    Clips::Set hotSpot = litGreen();
    hotSpot.hotSpot = QColor(38, 238, 112);
    hotSpot.hotSpotAt = QPointF(500, 330);
    hotSpot.hotSpotRadius = 170;

    Clips::Set blackSet{kBlackSet, 0.2, 0.3, 2};
    Clips::Set blur = litGreen();
    blur.blur = 6;
    Clips::Set heavyBlur = litGreen();
    heavyBlur.blur = 10;
    Clips::Set pan = litGreen();
    pan.pan = 3;
    Clips::Set heavierBlur = litGreen(3.5);
    heavierBlur.blur = 12;
    Clips::Set fastBlur = litGreen();
    fastBlur.blur = 6;
    Clips::Set grainyBlack{kBlackSet, 0.2, 0.3, 3.5};
    return {
        {"swinging_hand", litGreen(), Clips::person(swinging)},
        {"near_greens_on_the_outline", litGreen(), Clips::person(nearGreens), 21},
        {"dark_jacket_of_the_backdrop_hue", litGreen(), Clips::person(jacket)},
        {"dark_clothes_on_black", blackSet, Clips::person(darkOnBlack), 22},
        {"motion_blur_green_sleeves", blur, Clips::person(blurred), 20},
        {"heavy_grain_crf23", litGreen(6), Clips::person(withGreenHair()), 23},
        {"slow_camera_pan", pan, Clips::person(withGreenHair())},
        {"cast_shadow", litGreen(), Clips::person(shadowed)},
        {"plain_person_flat", flat(kChroma), Clips::person(plain)},
        {"cut_by_the_frame_edge", litGreen(), Clips::person(cut)},
        {"green_hair", flat(kChroma), Clips::greenHair()},
        {"frog", flat(kChroma), Clips::frog()},
        {"cloak_with_shadow", flat(kChroma), Clips::cloak()},
        {"green_eyes", flat(kChroma), Clips::greenEyes()},
        {"green_hair_on_black", flat(kBlackSet), Clips::greenHair()},
        {"held_ball_and_bottle_of_the_backdrop_hue", litGreen(), Clips::person(holding)},
        {"boots_of_the_backdrop_hue_beside_a_cast_shadow", litGreen(), Clips::person(booted)},
        {"belt_of_the_backdrop_hue", litGreen(), Clips::person(belted), 22},
        {"closed_holes_on_black", blackSet, Clips::person(akimbo), 22},
        {"thin_wide_brim_of_a_green_hat", litGreen(), Clips::person(sunHat)},
        {"pale_green_shirt_beside_white_cuffs", litGreen(), Clips::person(paleGreen), 21},
        {"checked_shirt", litGreen(), Clips::person(checked), 22},
        {"lime_backpack_in_a_slow_pan", pan, Clips::person(backpacked)},
        {"green_strands", litGreen(), Clips::person(stranded), 21},
        {"heavy_motion_blur_with_skin_hands", heavyBlur, Clips::person(flung), 20},
        {"near_green_sleeves_swung_fast_beside_the_body", litGreen(), Clips::person(swung), 20,
         kSeamsOfFastNearGreens},
        {"hot_spot_beside_a_closed_gap", hotSpot, Clips::person(akimbo), 21},
        {"waving_scarf_of_the_backdrop_hue_under_a_tail", litGreen(), Clips::person(scarfed), 21,
         kSeamTolerance, true},
        {"potted_plant_with_leaves_and_stems", litGreen(), Clips::pottedPlant(), 21},
        {"small_emerald_checks_on_white", litGreen(), Clips::person(smallChecks), 22, kSeamTolerance, true},
        {"heavier_motion_blur_with_skin_hands", heavierBlur, Clips::person(flungFar), 23, kSeamTolerance,
         true},
        {"black_shoes_and_closed_gaps_on_black", grainyBlack, Clips::person(blackShoes), 23},
        {"white_icons_on_a_screen_of_the_backdrop", litGreen(), Clips::person(phoned), 21},
        {"bottle_of_the_backdrop_hue_swung_fast", fastBlur, Clips::person(bottleSwung), 21, kSeamTolerance,
         true},
    };
}

QList<Row> rowsWhere(bool limit) {
    QList<Row> chosen;
    for (const Row& row : allRows()) {
        if (row.limit == limit) {
            chosen << row;
        }
    }
    return chosen;
}

bool isGreen(const QColor& colour) {
    return colour.green() - std::max(colour.red(), colour.blue()) >= 20;
}

// Per pixel, how far (counted in pixels, any direction, diagonals as one) the nearest flagged pixel is: 0 on
// one. Capped at 255.
std::vector<uchar> distanceTo(std::vector<uchar> d, int w, int h) {
    for (uchar& v : d) {
        v = v != 0 ? 0 : 255;
    }
    auto at = [&](int x, int y) { return d.data() + size_t(y) * size_t(w) + size_t(x); };
    auto step = [](uchar a, uchar b) { return uchar(std::min<int>(a, b + 1)); };
    for (int y = 0; y < h; ++y) {
        uchar* row = at(0, y);
        const uchar* up = y > 0 ? at(0, y - 1) : nullptr;
        for (int x = 0; x < w; ++x) {
            if (x > 0) {
                row[x] = step(row[x], row[x - 1]);
            }
            if (up != nullptr) {
                row[x] = step(row[x], up[x]);
                if (x > 0) {
                    row[x] = step(row[x], up[x - 1]);
                }
                if (x + 1 < w) {
                    row[x] = step(row[x], up[x + 1]);
                }
            }
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        uchar* row = at(0, y);
        const uchar* down = y + 1 < h ? at(0, y + 1) : nullptr;
        for (int x = w - 1; x >= 0; --x) {
            if (x + 1 < w) {
                row[x] = step(row[x], row[x + 1]);
            }
            if (down != nullptr) {
                row[x] = step(row[x], down[x]);
                if (x > 0) {
                    row[x] = step(row[x], down[x - 1]);
                }
                if (x + 1 < w) {
                    row[x] = step(row[x], down[x + 1]);
                }
            }
        }
    }
    return d;
}

// Per pixel, the least value within `radius` (a square window).
std::vector<uchar> minWithin(std::vector<uchar> values, int w, int h, int radius) {
    std::vector<uchar> rows(values.size());
    for (int y = 0; y < h; ++y) {
        const uchar* in = values.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            uchar least = 255;
            for (int k = std::max(0, x - radius); k <= std::min(w - 1, x + radius); ++k) {
                least = std::min(least, in[k]);
            }
            rows[size_t(y) * size_t(w) + size_t(x)] = least;
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uchar least = 255;
            for (int k = std::max(0, y - radius); k <= std::min(h - 1, y + radius); ++k) {
                least = std::min(least, rows[size_t(k) * size_t(w) + size_t(x)]);
            }
            values[size_t(y) * size_t(w) + size_t(x)] = least;
        }
    }
    return values;
}

uchar classOf(uchar label) {
    return label == Clips::kShadow ? Clips::kBackdrop : label;
}

// A label of one of the figure's parts (not the backdrop, its shadow, a blur's mix or what may go either
// way).
bool isPart(uchar label) {
    return label >= Clips::kFirstPart && label != Clips::kMixed && label != Clips::kEither;
}

// Where an output pixel's centre lies in the clip's frame.
struct Mapping {
    double left = 0;  // the output x of the anchor's left edge
    double top = 0;
    double scaleX = 1;
    double scaleY = 1;
    QRect anchor;

    QPointF source(int u, int v) const {
        return QPointF(anchor.x() + (u + 0.5 - left) / scaleX, anchor.y() + (v + 0.5 - top) / scaleY);
    }
};

// The mapping the bake uses when the anchor's rectangle alone makes its crop box.
Mapping predicted(const QRect& anchor, QSize frame) {
    const QRect box = anchor.adjusted(-2, -2, 2, 2).intersected(QRect(QPoint(0, 0), frame));
    const QSize out = PetAnimator::outputSize(box.size(), kCanvas);
    const double s = PetAnimator::fitScale(box.size(), out);
    const double x0 = (out.width() - s * box.width()) / 2;
    const double y0 = (out.height() - s * box.height()) / 2;
    return Mapping{x0 + (anchor.x() - box.x()) * s, y0 + (anchor.y() - box.y()) * s, s, s, anchor};
}

// The mapping read off the baked anchor: its solid rectangle's edges.
std::optional<Mapping> measured(const QImage& anchorOut, const QRect& anchor) {
    int x0 = anchorOut.width(), y0 = anchorOut.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < anchorOut.height(); ++y) {
        for (int x = 0; x < anchorOut.width(); ++x) {
            if (qAlpha(anchorOut.pixel(x, y)) >= 128) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    }
    if (x1 < 0) {
        return std::nullopt;
    }
    return Mapping{double(x0), double(y0), (x1 + 1.0 - x0) / anchor.width(),
                   (y1 + 1.0 - y0) / anchor.height(), anchor};
}

// Pixels of the anchor clearly inside its rectangle that are not solid, and clearly outside that are not
// clear, under `mapping`.
int misplaced(const QImage& anchorOut, const Mapping& mapping) {
    const double slack = 1 / mapping.scaleX + 1;
    const QRectF inside = QRectF(mapping.anchor).adjusted(slack, slack, -slack, -slack);
    const QRectF outside = QRectF(mapping.anchor).adjusted(-slack, -slack, slack, slack);
    int wrong = 0;
    for (int v = 0; v < anchorOut.height(); ++v) {
        for (int u = 0; u < anchorOut.width(); ++u) {
            const QPointF p = mapping.source(u, v);
            const int alpha = qAlpha(anchorOut.pixel(u, v));
            wrong += (inside.contains(p) && alpha < 250) || (!outside.contains(p) && alpha > 5);
        }
    }
    return wrong;
}

// How a part drawn as a line (a strand, a whisker) came out. At the baked frame's scale a line a pixel or two
// wide covers pixels in part, so it is judged by what shows: `drawn` pixels are those it covers half or more
// of; of them, `shows` have a pixel within one (compression moves a thin line's colour by a pixel) with at
// least half the alpha it covers, and `green` of those keep half its drawn green excess there (with the alpha
// divided out). Across a corridor kLineCorridor pixels around it, away from the
// figure's other parts, `opacity` sums the alpha and `covered` the lines' cover: a line faded or widened
// into a band of backdrop moves their ratio from 1.
struct LineResult {
    int drawn = 0;
    int shows = 0;
    int green = 0;
    double opacity = 0;
    double covered = 0;
};

constexpr int kLineSamples = 4;  // a side, per output pixel
constexpr int kLineCorridor = 2;
constexpr int kFewestDrawn = 8;
constexpr double kLineKept = 0.9;
constexpr double kLineOpacityLeast = 0.6;
constexpr double kLineOpacityMost = 1.5;

QList<LineResult> judgeLines(const QImage& baked, const Clips::Clip& clip, int index,
                             const Mapping& mapping) {
    const qsizetype parts = clip.parts.size();
    QList<LineResult> result(parts);
    bool anyLine = false;
    for (const Clips::Part& part : clip.parts) {
        anyLine = anyLine || part.width > 0;
    }
    if (!anyLine) {
        return result;
    }
    const QImage& labels = clip.labels[index];
    const int ow = baked.width();
    const int oh = baked.height();
    const std::size_t n = std::size_t(ow) * std::size_t(oh);
    // Per output pixel: the line covering most of it and how much, all lines' cover, and whether another part
    // of the figure covers any of it.
    std::vector<qint16> line(n, -1);
    std::vector<float> cover(n, 0);
    std::vector<float> lines(n, 0);
    std::vector<quint8> other(n, 0);
    constexpr float kSample = 1.0F / (kLineSamples * kLineSamples);
    for (int v = 0; v < oh; ++v) {
        for (int u = 0; u < ow; ++u) {
            const std::size_t at = std::size_t(v) * std::size_t(ow) + std::size_t(u);
            std::array<int, 32> count{};
            for (int sy = 0; sy < kLineSamples; ++sy) {
                for (int sx = 0; sx < kLineSamples; ++sx) {
                    const double x =
                        mapping.anchor.x() + (u + (sx + 0.5) / kLineSamples - mapping.left) / mapping.scaleX;
                    const double y =
                        mapping.anchor.y() + (v + (sy + 0.5) / kLineSamples - mapping.top) / mapping.scaleY;
                    const int px = int(std::floor(x));
                    const int py = int(std::floor(y));
                    if (px < 0 || py < 0 || px >= labels.width() || py >= labels.height()) {
                        continue;
                    }
                    const uchar l = labels.constScanLine(py)[px];
                    if (classOf(l) == Clips::kBackdrop) {
                        continue;
                    }
                    const int p = l - Clips::kFirstPart;
                    if (l == Clips::kMixed || p >= parts || clip.parts[p].width <= 0) {
                        other[at] = 1;
                    } else if (p < int(count.size())) {
                        ++count[std::size_t(p)];
                    }
                }
            }
            for (std::size_t p = 0; p < count.size(); ++p) {
                lines[at] += float(count[p]) * kSample;
                if (float(count[p]) * kSample > cover[at]) {
                    cover[at] = float(count[p]) * kSample;
                    line[at] = qint16(p);
                }
            }
        }
    }
    // Within kLineCorridor of what is flagged: 0 there in the window's least.
    auto besides = [&](auto&& flagged) {
        std::vector<uchar> clear(n);
        for (std::size_t at = 0; at < n; ++at) {
            clear[at] = flagged(at) ? 0 : 1;
        }
        return minWithin(std::move(clear), ow, oh, kLineCorridor);
    };
    const std::vector<uchar> apart = besides([&](std::size_t at) { return other[at] != 0; });
    for (qsizetype p = 0; p < parts; ++p) {
        if (clip.parts[p].width <= 0) {
            continue;
        }
        const std::vector<uchar> away = besides([&](std::size_t at) { return line[at] == p; });
        const QColor& colour = clip.parts[p].colour;
        const int halfExcess = (colour.green() - std::max(colour.red(), colour.blue())) / 2;
        LineResult& r = result[p];
        for (int v = 0; v < oh; ++v) {
            const auto* row = reinterpret_cast<const QRgb*>(baked.constScanLine(v));
            for (int u = 0; u < ow; ++u) {
                const std::size_t at = std::size_t(v) * std::size_t(ow) + std::size_t(u);
                const int alpha = qAlpha(row[u]);
                if (line[at] == p && cover[at] >= 0.5F) {
                    ++r.drawn;
                    // The pixel within one that shows most of the line.
                    QRgb most = row[u];
                    for (int v2 = std::max(0, v - 1); v2 <= std::min(oh - 1, v + 1); ++v2) {
                        const auto* beside = reinterpret_cast<const QRgb*>(baked.constScanLine(v2));
                        for (int u2 = std::max(0, u - 1); u2 <= std::min(ow - 1, u + 1); ++u2) {
                            most = qAlpha(beside[u2]) > qAlpha(most) ? beside[u2] : most;
                        }
                    }
                    if (qAlpha(most) >= 255 * cover[at] / 2) {
                        ++r.shows;
                        const int excess = qGreen(most) - std::max(qRed(most), qBlue(most));
                        r.green += excess * 255 >= halfExcess * qAlpha(most);
                    }
                }
                if (away[at] == 0 && apart[at] != 0) {
                    r.opacity += alpha / 255.0;
                    r.covered += lines[at];
                }
            }
        }
    }
    return result;
}

struct FrameResult {
    QList<int> inner;  // per part
    QList<int> solid;
    QList<int> green;  // of the solid ones, those that keep half their part's green excess
    int backdropKept = 0;
    QPoint backdropAt;  // one of them, in output pixels
    int tinted = 0;
    int dark = 0;
    int outline = 0;
    int seams = 0;  // pixels well inside the figure that are not solid
    QPoint seamAt;
    QImage sheet;             // only when dumping
    QList<LineResult> lines;  // per part; only lines count
};

// The checks of one baked frame against the labels it was drawn with.
FrameResult judge(const QImage& baked, const Clips::Clip& clip, int index, const Mapping& mapping,
                  bool dump) {
    const QImage& labels = clip.labels[index];
    const QSize size = labels.size();
    const int w = size.width();
    const int h = size.height();
    const qsizetype parts = clip.parts.size();
    // The labels and their classes (the shadow is backdrop), one byte a pixel without padding.
    std::vector<uchar> label(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        std::copy_n(labels.constScanLine(y), w, label.data() + size_t(y) * size_t(w));
    }
    quint32 greenBits = 0;
    for (qsizetype p = 0; p < parts; ++p) {
        if (isGreen(clip.parts[p].colour)) {
            greenBits |= 1u << (p + 1);
        }
    }
    auto greenLabel = [&](uchar l) {
        return isPart(l) && (greenBits & (1u << (l - Clips::kFirstPart + 1))) != 0;
    };
    // Pixels with a neighbour of another class: a pixel's distance to the nearest pixel of another class is
    // one more than its distance to these.
    std::vector<uchar> flags(label.size(), 0);
    std::vector<uchar> greens(label.size(), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t at = size_t(y) * size_t(w) + size_t(x);
            const uchar own = classOf(label[at]);
            greens[at] = greenLabel(label[at]);
            for (int dy = -1; dy <= 1 && flags[at] == 0; ++dy) {
                const int ny = std::clamp(y + dy, 0, h - 1);
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = std::clamp(x + dx, 0, w - 1);
                    if (classOf(label[size_t(ny) * size_t(w) + size_t(nx)]) != own) {
                        flags[at] = 1;
                        break;
                    }
                }
            }
        }
    }
    const std::vector<uchar> edge = distanceTo(std::move(flags), w, h);
    // How far each pixel lies from the backdrop, or from where the motion blur mixed what it showed.
    std::vector<uchar> open(label.size());
    for (size_t at = 0; at < label.size(); ++at) {
        open[at] = !isPart(label[at]);
    }
    const std::vector<uchar> fromBackdrop = distanceTo(std::move(open), w, h);
    const std::vector<uchar> green = distanceTo(std::move(greens), w, h);

    const double inset = kInset / mapping.scaleX + 1;
    const double away = kBackdropAway / mapping.scaleX + 1;
    // The luma of the darkest part drawn within `away` of each pixel, or seen there by the motion blur.
    std::vector<uchar> darkest(label.size(), 255);
    {
        std::vector<uchar> lumaOf(size_t(parts), 255);
        for (qsizetype p = 0; p < parts; ++p) {
            const QColor& c = clip.parts[p].colour;
            lumaOf[size_t(p)] = uchar(std::lround(0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue()));
        }
        for (size_t at = 0; at < label.size(); ++at) {
            const uchar l = label[at];
            if (l == Clips::kMixed && !clip.seen.isEmpty()) {
                for (qsizetype p = 0; p < parts; ++p) {
                    if ((clip.seen[index][at] & (1u << (p + 1))) != 0) {
                        darkest[at] = std::min(darkest[at], lumaOf[size_t(p)]);
                    }
                }
            } else if (isPart(l)) {
                darkest[at] = lumaOf[size_t(l - Clips::kFirstPart)];
            }
        }
        darkest = minWithin(std::move(darkest), w, h, int(std::ceil(away)));
    }
    FrameResult result;
    result.inner = QList<int>(parts, 0);
    result.solid = QList<int>(parts, 0);
    result.green = QList<int>(parts, 0);
    QList<int> halfExcess(parts, 0);  // 0: not a green part
    for (qsizetype p = 0; p < parts; ++p) {
        const QColor& c = clip.parts[p].colour;
        halfExcess[p] = isGreen(c) ? (c.green() - std::max(c.red(), c.blue())) / 2 : 0;
    }
    QImage marks;
    if (dump) {
        marks = QImage(baked.size(), QImage::Format_ARGB32);
        marks.fill(Qt::transparent);
    }
    for (int v = 0; v < baked.height(); ++v) {
        const auto* row = reinterpret_cast<const QRgb*>(baked.constScanLine(v));
        for (int u = 0; u < baked.width(); ++u) {
            const QPointF p = mapping.source(u, v);
            const int x = int(std::floor(p.x()));
            const int y = int(std::floor(p.y()));
            if (x < 0 || y < 0 || x >= w || y >= h) {
                continue;
            }
            const size_t at = size_t(y) * size_t(w) + size_t(x);
            const uchar own = label[at];
            if (own == Clips::kEither) {
                continue;
            }
            const int apart = edge[at] + 1;  // from the nearest pixel of another class
            const QRgb px = row[u];
            const int alpha = qAlpha(px);
            const bool backdrop = classOf(own) == Clips::kBackdrop;
            if (!backdrop && fromBackdrop[at] >= inset && alpha < kSolid) {
                result.seamAt = QPoint(u, v);
                ++result.seams;
                if (dump) {
                    marks.setPixel(u, v, qRgb(255, 128, 0));
                }
            }
            if (!backdrop && own != Clips::kMixed && apart >= inset) {
                const int part = own - Clips::kFirstPart;
                ++result.inner[part];
                result.solid[part] += alpha >= kSolid;
                if (dump && alpha < kSolid) {
                    marks.setPixel(u, v, qRgb(255, 0, 0));
                }
                if (alpha >= kSolid && halfExcess[part] > 0) {
                    const bool green = qGreen(px) - std::max(qRed(px), qBlue(px)) >= halfExcess[part];
                    result.green[part] += green;
                    if (dump && !green) {
                        marks.setPixel(u, v, qRgb(0, 80, 255));
                    }
                }
                continue;
            }
            if (backdrop && apart >= away) {
                if (alpha >= kBackdropSolid) {
                    result.backdropAt = QPoint(u, v);
                    ++result.backdropKept;
                    if (dump) {
                        marks.setPixel(u, v, qRgb(255, 220, 0));
                    }
                }
                continue;
            }
            // The outline: the band between a part's inner pixels and the backdrop away from the figure.
            if (alpha < kShows) {
                continue;
            }
            ++result.outline;
            const bool greenNear = green[at] <= away || (own == Clips::kMixed && !clip.seen.isEmpty() &&
                                                         (clip.seen[index][at] & greenBits) != 0);
            const int excess = qGreen(px) - std::max(qRed(px), qBlue(px));
            if (!greenNear && excess > kTintExcess) {
                ++result.tinted;
                if (dump) {
                    marks.setPixel(u, v, qRgb(255, 0, 255));
                }
            }
            const double luma = 0.299 * qRed(px) + 0.587 * qGreen(px) + 0.114 * qBlue(px);
            if (alpha >= kRimSolid && darkest[at] < 255 && luma < darkest[at] - kRimDarker) {
                ++result.dark;
                if (dump) {
                    marks.setPixel(u, v, qRgb(0, 255, 255));
                }
            }
        }
    }
    if (dump) {
        const int ow = baked.width();
        const int oh = baked.height();
        result.sheet = QImage(ow * 3, oh, QImage::Format_RGB32);
        QPainter painter(&result.sheet);
        for (int v = 0; v < oh; ++v) {
            for (int u = 0; u < ow; ++u) {
                const QPointF p = mapping.source(u, v);
                const int x = std::clamp(int(std::floor(p.x())), 0, w - 1);
                const int y = std::clamp(int(std::floor(p.y())), 0, h - 1);
                result.sheet.setPixel(u, v, clip.frames[index].pixel(x, y));
            }
        }
        for (int y = 0; y < oh; y += 16) {
            for (int x = 0; x < ow; x += 16) {
                painter.fillRect(ow + x, y, 16, 16, ((x + y) / 16) % 2 ? QColor(200, 200, 200) : Qt::white);
            }
        }
        painter.drawImage(ow, 0, baked);
        painter.fillRect(2 * ow, 0, ow, oh, QColor(40, 40, 40));
        painter.setOpacity(0.35);
        painter.drawImage(2 * ow, 0, baked);
        painter.setOpacity(1);
        painter.drawImage(2 * ow, 0, marks);
    }
    result.lines = judgeLines(baked, clip, index, mapping);
    return result;
}

QString percent(double share) {
    return QString::number(100 * share, 'f', 1) + " %";
}

class BakedFigure : public ::testing::TestWithParam<Row> {};

TEST_P(BakedFigure, KeepsEveryPartWholeInEveryFrame) {
    const Row& row = GetParam();
    const Clips::Clip clip = Clips::draw(kClipSize, kFrames, row.set, row.figure);
    ASSERT_EQ(clip.frames.size(), kFrames);

    QTemporaryDir dir;
    const QString figurePath = dir.filePath("figure.mp4");
    ASSERT_TRUE(VideoClipBuilder(VideoClipBuilder::Kind::h264Mp4, kClipSize)
                    .constantRateFactor(row.crf)
                    .write(figurePath, kFrames, [&](int i) { return clip.frames[i]; }))
        << "libx264 is needed to write the clips";

    // The bake cuts every frame set with one crop box, the union of what each keeps: a plain rectangle that
    // any key keeps exactly, in a clip of its own, fixes where the figure's pixels land in the baked frames.
    int left = kClipSize.width(), top = kClipSize.height(), right = -1, bottom = -1;
    for (const QImage& labels : clip.labels) {
        for (int y = 0; y < labels.height(); ++y) {
            const uchar* line = labels.constScanLine(y);
            for (int x = 0; x < labels.width(); ++x) {
                if (classOf(line[x]) != Clips::kBackdrop) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
    }
    ASSERT_GE(right, 0) << "no figure drawn";
    // Where the figure comes that close to the frame's edge, the rectangle runs to the edge too.
    auto room = [](int from, int to, int end) {
        return std::pair{from - kRoom < kRoom ? 0 : from - kRoom,
                         to + kRoom >= end - kRoom ? end - 1 : to + kRoom};
    };
    const auto [x0, x1] = room(left, right, kClipSize.width());
    const auto [y0, y1] = room(top, bottom, kClipSize.height());
    const QRect anchor(QPoint(x0, y0), QPoint(x1, y1));
    const QString anchorPath = dir.filePath("anchor.mov");
    ASSERT_TRUE(
        VideoClipBuilder(VideoClipBuilder::Kind::pngMov, kClipSize).write(anchorPath, kFrames, [&](int) {
            QImage frame = VideoClipBuilder::solid(kClipSize, kChroma);
            QPainter(&frame).fillRect(anchor, QColor(128, 128, 128));
            return frame;
        }));

    const QString into = dir.filePath("pet");
    QDir().mkpath(into);
    const std::unique_ptr<SubjectLift> lift = PetImageMaker::makeSubjectLift();
    const QMap<QString, int> baked =
        PetAnimator::bake({{"figure", figurePath}, {"anchor", anchorPath}}, into, kFrames, kCanvas, *lift);
    ASSERT_EQ(baked.value("figure"), kFrames) << row.name << ": frames baked";
    ASSERT_EQ(baked.value("anchor"), kFrames) << row.name << ": anchor frames baked";

    const QImage anchorOut(into + "/anchor/000.png");
    ASSERT_FALSE(anchorOut.isNull());
    Mapping mapping = predicted(anchor, kClipSize);
    if (misplaced(anchorOut, mapping) > 0) {
        ADD_FAILURE() << row.name
                      << ": the crop box is larger than the figure's room: the bake kept something more than "
                      << kRoom << " pixels from the figure in some frame";
        const std::optional<Mapping> read = measured(anchorOut, anchor);
        ASSERT_TRUE(read.has_value());
        mapping = *read;
    }

    const QByteArray dumpRoot = qgetenv("ORVIK_TEST_DUMP_DIR");
    const QString dumpDir =
        dumpRoot.isEmpty() ? QString() : QString::fromLocal8Bit(dumpRoot) + "/" + row.name;
    if (!dumpDir.isEmpty()) {
        QDir().mkpath(dumpDir);
        QFile::remove(dumpDir + ".mp4");
        QFile::copy(figurePath, dumpDir + ".mp4");
    }
    QList<int> indices;
    for (int i = 0; i < kFrames; ++i) {
        indices << i;
    }
    const QList<FrameResult> results = QtConcurrent::blockingMapped(indices, [&](int i) {
        const QString number = QString::asprintf("%03d", i);
        const QImage out = QImage(into + "/figure/" + number + ".png").convertToFormat(QImage::Format_ARGB32);
        FrameResult result = judge(out, clip, i, mapping, !dumpDir.isEmpty());
        if (!dumpDir.isEmpty()) {
            result.sheet.save(dumpDir + "/" + number + ".png");
        }
        return result;
    });

    QString weakestPart;
    double weakest = 2;
    int weakestFrame = -1;
    QStringList worstOfEach;  // per part, its worst frame
    QStringList greenOfEach;  // per green part, the frame where least of it kept its green
    for (qsizetype p = 0; p < clip.parts.size(); ++p) {
        const QString& part = clip.parts[p].name;
        QStringList thin;
        QStringList jumps;
        QStringList faded;
        double worst = 2;
        int worstFrame = -1;
        double before = -1;  // none: the part was too small to judge
        double leastGreen = 2;
        int leastGreenFrame = -1;
        for (int i = 0; i < kFrames; ++i) {
            const FrameResult& r = results[i];
            if (r.inner[p] < kFewest) {
                before = -1;
                continue;
            }
            const double share = double(r.solid[p]) / r.inner[p];
            if (isGreen(clip.parts[p].colour) && r.solid[p] >= kFewest) {
                const double green = double(r.green[p]) / r.solid[p];
                if (green < leastGreen) {
                    leastGreen = green;
                    leastGreenFrame = i;
                }
                if (green < kMinShare) {
                    faded << QString("frame %1: %2").arg(i).arg(percent(green));
                }
            }
            if (share < worst) {
                worst = share;
                worstFrame = i;
            }
            if (share < kMinShare) {
                thin << QString("frame %1: %2").arg(i).arg(percent(share));
            }
            if (before >= 0 && std::abs(share - before) > kMaxStep) {
                jumps << QString("frame %1 to %2: %3 to %4")
                             .arg(i - 1)
                             .arg(i)
                             .arg(percent(before))
                             .arg(percent(share));
            }
            before = share;
        }
        if (leastGreenFrame >= 0) {
            greenOfEach << QString("%1 %2 (frame %3)").arg(part, percent(leastGreen)).arg(leastGreenFrame);
        }
        if (worstFrame >= 0) {
            worstOfEach << QString("%1 %2 (frame %3)").arg(part, percent(worst)).arg(worstFrame);
            if (worst < weakest) {
                weakest = worst;
                weakestPart = part;
                weakestFrame = worstFrame;
            }
        }
        EXPECT_TRUE(thin.isEmpty()) << row.name << ", part \"" << part.toStdString()
                                    << "\": solid in less than " << percent(kMinShare).toStdString()
                                    << " of its pixels in " << thin.size() << " of " << kFrames
                                    << " frames: " << thin.join(", ").toStdString();
        EXPECT_TRUE(jumps.isEmpty()) << row.name << ", part \"" << part.toStdString()
                                     << "\": kept share jumps by more than 5 points: "
                                     << jumps.join(", ").toStdString();
        EXPECT_TRUE(faded.isEmpty()) << row.name << ", green part \"" << part.toStdString()
                                     << "\": less than " << percent(kMinShare).toStdString()
                                     << " of its solid pixels keep half its green in " << faded.size()
                                     << " frames: " << faded.join(", ").toStdString();
    }
    // Lines: too thin for the inset, judged by what shows of them.
    QStringList worstOfLines;
    for (qsizetype p = 0; p < clip.parts.size(); ++p) {
        if (clip.parts[p].width <= 0) {
            continue;
        }
        const std::string part = clip.parts[p].name.toStdString();
        QStringList faded;
        QStringList weighed;
        double worst = 2;
        QString worstText;
        double leastOpacity = 1e9;
        double mostOpacity = 0;
        for (int i = 0; i < kFrames; ++i) {
            const LineResult& l = results[i].lines[p];
            if (l.drawn < kFewestDrawn) {
                continue;
            }
            const double kept = double(l.green) / l.drawn;
            const QString text = QString("frame %1: %2 shows, %3 of that green")
                                     .arg(i)
                                     .arg(percent(double(l.shows) / l.drawn),
                                          percent(l.shows > 0 ? double(l.green) / l.shows : 0));
            if (kept < worst) {
                worst = kept;
                worstText = percent(kept) + " kept, " + text;
            }
            if (kept < kLineKept) {
                faded << text;
            }
            const double opacity = l.covered > 0 ? l.opacity / l.covered : 0;
            leastOpacity = std::min(leastOpacity, opacity);
            mostOpacity = std::max(mostOpacity, opacity);
            if (opacity < kLineOpacityLeast || opacity > kLineOpacityMost) {
                weighed << QString("frame %1: %2").arg(i).arg(opacity, 0, 'f', 2);
            }
        }
        ASSERT_LT(worst, 2) << row.name << ", line \"" << part << "\": never drawn";
        worstOfLines << QString("%1 %2; alpha %3-%4 of its cover")
                            .arg(clip.parts[p].name, worstText)
                            .arg(leastOpacity, 0, 'f', 2)
                            .arg(mostOpacity, 0, 'f', 2);
        EXPECT_TRUE(faded.isEmpty()) << row.name << ", line \"" << part << "\": less than "
                                     << percent(kLineKept).toStdString()
                                     << " of it shows in its own green in " << faded.size()
                                     << " frames: " << faded.join(", ").toStdString();
        EXPECT_TRUE(weighed.isEmpty())
            << row.name << ", line \"" << part << "\": alpha around it not within " << kLineOpacityLeast
            << " to " << kLineOpacityMost << " times what it covers in " << weighed.size()
            << " frames: " << weighed.join(", ").toStdString();
    }
    if (!worstOfLines.isEmpty()) {
        std::cout << "[ LINES    ] " << worstOfLines.join("\n[ LINES    ] ").toStdString() << std::endl;
    }
    QStringList kept;
    QStringList tinted;
    QStringList rimmed;
    QStringList seamed;
    int mostSeams = 0;
    int mostTinted = 0;
    double mostRimmed = 0;
    for (int i = 0; i < kFrames; ++i) {
        const FrameResult& r = results[i];
        mostTinted = std::max(mostTinted, r.tinted);
        mostSeams = std::max(mostSeams, r.seams);
        if (r.seams > row.seamTolerance) {
            seamed << QString("frame %1: %2 px (one at %3,%4)")
                          .arg(i)
                          .arg(r.seams)
                          .arg(r.seamAt.x())
                          .arg(r.seamAt.y());
        }
        mostRimmed = std::max(mostRimmed, r.outline > 0 ? double(r.dark) / r.outline : 0.0);
        if (r.backdropKept > 0) {
            kept << QString("frame %1: %2 px (one at %3,%4)")
                        .arg(i)
                        .arg(r.backdropKept)
                        .arg(r.backdropAt.x())
                        .arg(r.backdropAt.y());
        }
        if (r.tinted > kTintTolerance) {
            tinted << QString("frame %1: %2 of %3 px").arg(i).arg(r.tinted).arg(r.outline);
        }
        if (r.dark > kRimShare * r.outline) {
            rimmed << QString("frame %1: %2 of %3 px").arg(i).arg(r.dark).arg(r.outline);
        }
    }
    EXPECT_TRUE(kept.isEmpty()) << row.name << ": backdrop solid " << kBackdropAway
                                << " px or more from the figure in " << kept.size()
                                << " frames: " << kept.join(", ").toStdString();
    EXPECT_TRUE(tinted.isEmpty()) << row.name << ": green tint on the outline in " << tinted.size()
                                  << " frames: " << tinted.join(", ").toStdString();

    EXPECT_TRUE(seamed.isEmpty()) << row.name << ": pixels " << kInset
                                  << " px or more inside the figure not solid in " << seamed.size()
                                  << " frames: " << seamed.join(", ").toStdString();
    EXPECT_TRUE(rimmed.isEmpty()) << row.name << ": a dark rim on the outline in " << rimmed.size()
                                  << " frames: " << rimmed.join(", ").toStdString();

    const QString summary = QString("%1: weakest part \"%2\", kept %3 in frame %4")
                                .arg(row.name, weakestPart, percent(weakest))
                                .arg(weakestFrame);
    RecordProperty("weakest", summary.toStdString());
    std::cout << "[ KEPT     ] " << summary.toStdString() << "\n[ PARTS    ] "
              << worstOfEach.join(", ").toStdString();
    if (!greenOfEach.isEmpty()) {
        std::cout << "\n[ GREEN    ] " << greenOfEach.join(", ").toStdString();
    }
    std::cout << "\n[ OUTLINE  ] at most " << mostTinted << " px tinted and "
              << percent(mostRimmed).toStdString() << " of it a dark rim in a frame"
              << "\n[ SEAMS    ] at most " << mostSeams << " px inside the figure not solid in a frame"
              << std::endl;
}

// The bake cuts every frame with one crop box, the union of what each frame keeps, and scales it to fill
// 84 % of the output along its limiting side. What a key leaves of a speck on the backdrop, however faint,
// would stretch that box and leave the figure small and off-centre; a faint part joined to the figure
// belongs in it.
TEST(BakedFigureCrop, AFaintSpeckOnTheBackdropLeavesTheFigureItsSize) {
    constexpr int kCropFrames = 8;
    constexpr double kFill = 0.84;
    constexpr double kShareTolerance = 0.03;
    // A fleck a shade off the backdrop's green, high above the head: the matte keeps a faint ring of it.
    const QRectF speck(636, 8, 8, 8);
    const QColor fleck(10, 185, 70);
    Clips::Outfit outfit;
    outfit.lower = 80;  // standing low in the frame, the fleck far above
    const Clips::Figure person = Clips::person(outfit);
    struct Case {
        const char* name;
        bool joined;  // a wisp of white veil, a quarter opaque, runs from the head to the fleck
    };
    for (const Case& c : {Case{"a faint speck far above the figure", false},
                          Case{"the same speck at the end of a faint veil from the head", true}}) {
        SCOPED_TRACE(c.name);
        const Clips::Figure figure = [&](Clips::Canvas& canvas, double t) {
            person(canvas, t);
            canvas.view(QTransform());
            if (c.joined) {
                const double x = 640 + outfit.sway * std::sin(outfit.swaySpeed * t);
                QPainterPath wisp(QPointF(x, 205 + 8 * std::sin(0.9 * t)));
                wisp.cubicTo(x + 10, 150, x - 10, 60, speck.center().x(), speck.bottom());
                canvas.stroke(wisp, 6, "veil", QColor(255, 255, 255, 64));
            }
            canvas.ellipse(speck, "speck", fleck);
        };
        const Clips::Clip clip = Clips::draw(kClipSize, kCropFrames, litGreen(), figure);
        // The rows the figure covers in any frame, and where the veil and the speck begin.
        int figureTop = kClipSize.height();
        int figureBottom = -1;
        int extraTop = kClipSize.height();
        for (const QImage& labels : clip.labels) {
            for (int y = 0; y < labels.height(); ++y) {
                const uchar* line = labels.constScanLine(y);
                for (int x = 0; x < labels.width(); ++x) {
                    if (line[x] < Clips::kFirstPart || line[x] == Clips::kMixed) {
                        continue;
                    }
                    const QString& part = clip.parts[line[x] - Clips::kFirstPart].name;
                    if (part == "veil" || part == "speck") {
                        extraTop = std::min(extraTop, y);
                    } else {
                        figureTop = std::min(figureTop, y);
                        figureBottom = std::max(figureBottom, y);
                    }
                }
            }
        }
        ASSERT_GE(figureBottom, figureTop);
        const double figureRows = figureBottom - figureTop + 1;
        const double expected = c.joined ? kFill * figureRows / (figureBottom - extraTop + 1) : kFill;

        QTemporaryDir dir;
        const QString clipPath = dir.filePath("clip.mp4");
        ASSERT_TRUE(VideoClipBuilder(VideoClipBuilder::Kind::h264Mp4, kClipSize)
                        .write(clipPath, kCropFrames, [&](int i) { return clip.frames[i]; }));
        const QString into = dir.filePath("pet");
        QDir().mkpath(into);
        const std::unique_ptr<SubjectLift> lift = PetImageMaker::makeSubjectLift();
        ASSERT_EQ(PetAnimator::bake({{"idle", clipPath}}, into, kCropFrames, kCanvas, *lift).value("idle"),
                  kCropFrames);
        // The rows of the output that the figure's solid pixels reach in any frame.
        int top = std::numeric_limits<int>::max();
        int bottom = -1;
        int height = 0;
        for (int i = 0; i < kCropFrames; ++i) {
            const QImage out =
                QImage(into + QString::asprintf("/idle/%03d.png", i)).convertToFormat(QImage::Format_ARGB32);
            ASSERT_FALSE(out.isNull());
            height = out.height();
            for (int y = 0; y < out.height(); ++y) {
                const auto* row = reinterpret_cast<const QRgb*>(out.constScanLine(y));
                for (int x = 0; x < out.width(); ++x) {
                    if (qAlpha(row[x]) >= kBackdropSolid) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
                }
            }
        }
        ASSERT_GE(bottom, top) << "nothing solid baked";
        const double share = double(bottom - top + 1) / height;
        std::cout << "[ CROP     ] " << c.name << ": the figure fills " << percent(share).toStdString()
                  << " of the output's height (drawn for " << percent(expected).toStdString() << ")"
                  << std::endl;
        EXPECT_NEAR(share, expected, kShareTolerance);
    }
}

// A video service may return a clip on a grey backdrop against the prompt. Keyed as if green, the figure's
// grey trousers went with it: the bake refuses the clip instead, and writes no frame of it.
TEST(BakedFigureBackdrop, AGreyBackdropIsRefusedAndNoFrameIsWritten) {
    constexpr int kGreyFrames = 8;
    Clips::Outfit outfit;
    outfit.trousers = QColor(112, 112, 118);
    const Clips::Clip clip = Clips::draw(
        kClipSize, kGreyFrames, Clips::Set{QColor(128, 128, 128), 0.22, 0.3, 2.5}, Clips::person(outfit));
    QTemporaryDir dir;
    const QString clipPath = dir.filePath("grey.mp4");
    ASSERT_TRUE(VideoClipBuilder(VideoClipBuilder::Kind::h264Mp4, kClipSize)
                    .constantRateFactor(21)
                    .write(clipPath, kGreyFrames, [&](int i) { return clip.frames[i]; }));
    const QString into = dir.filePath("pet");
    QDir().mkpath(into);
    const std::unique_ptr<SubjectLift> lift = PetImageMaker::makeSubjectLift();
    QMap<QString, PetAnimator::BakeProblem> problems;
    EXPECT_TRUE(
        PetAnimator::bake({{"idle", clipPath}}, into, kGreyFrames, kCanvas, *lift, &problems).isEmpty());
    EXPECT_EQ(problems,
              (QMap<QString, PetAnimator::BakeProblem>{{"idle", PetAnimator::BakeProblem::unknownBackdrop}}));
    EXPECT_FALSE(QFileInfo::exists(into + "/idle"));
}

std::string nameOf(const ::testing::TestParamInfo<Row>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Clips, BakedFigure, ::testing::ValuesIn(rowsWhere(false)), nameOf);
INSTANTIATE_TEST_SUITE_P(DISABLED_Limits, BakedFigure, ::testing::ValuesIn(rowsWhere(true)), nameOf);

}  // namespace baked_figure
