#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QtGlobal>
#include <cstddef>
#include <optional>
#include <vector>

#include "generation/PetImageMaker.h"
#include "generation/matte/Field.h"
#include "generation/matte/GreenLines.h"
#include "generation/matte/Look.h"
#include "generation/matte/Pixels.h"
#include "generation/matte/Ramps.h"

// The backdrop matte's steps, in the order backdropMatte takes them, and what each hands on. Each step reads
// the frame and what the steps before it made, and makes its own arrays; the arrays of the green steps
// (5 to 10) stay empty on black.
namespace orvik::PetImageMaker::matte {

// Step 1's answer: the backdrop next to every pixel of the frame, and the box the other steps work in, with
// the pixels of the box the backdrop was learnt from (`sample`).
struct Learnt {
    Field field;
    QRect box;
    std::vector<quint8> sample;
};

// The box the steps after the first work in: the frame's pixels there, read in place, and the backdrop next
// to each.
struct Scope {
    Scope(const QImage& whole, const Learnt& learnt, PetBackdrop backdropKind);

    PetBackdrop backdrop;
    QSize frameSize;
    QRect box;  // in the frame
    const Field& field;
    QImage source;  // the frame's pixels in the box, read in place
    View view;
    int width;
    int height;
    std::size_t n;
};

// Steps 2 and 3: how each pixel looks, and what is backdrop.
struct Found {
    std::vector<quint8> kind;  // a Kind
    // The pixel itself within kGroundChannel of the backdrop in every channel, and no flat patch: maybe the
    // backdrop. Only the green steps and the cut-out on green read it.
    std::vector<quint8> plain;
    std::vector<quint8> isBackdrop;
};

// Step 4: the outline.
struct Outline {
    std::vector<quint8> shadowNear;  // a cast shadow within kReach: what shows through an edge there
    std::vector<quint8> inside;      // the figure clear of the outline
};

// Step 5, on green.
struct GreenZones {
    std::vector<quint8> mixable;  // colours a green-looking pixel may be a thin mix of with the backdrop
    // Compression smears the backdrop's green a few pixels into the figure: within kSpillReach of the
    // backdrop (or a pocket of its colour) it is taken out of pixels that no green part of the figure is
    // near.
    std::vector<quint8> spillZone;
    std::vector<quint8> smeared;   // within kSmear of it: a green part there may be the backdrop's smear
    std::vector<quint8> rampZone;  // within kRampZone of it: where blurred edges are looked for
    // Within kSmear of a part of the backdrop's hue that stays (a phone's screen): compression smears its
    // green into the parts beside it as it does the backdrop's.
    std::vector<quint8> hueSmear;
};

// Step 6, on green.
struct SeenThrough {
    Ramps ramps;
    std::vector<quint8> seeThrough;  // where the backdrop can show through: its green is spilt there too
};

// Steps 7 to 9, on green: what each green-looking pixel is.
struct GreenSorted {
    std::vector<quint8> ramp;  // parted along a ramp or as a thin mix, towards `ends`
    std::vector<uchar> ends;   // per pixel on a ramp, the colour it leads to (RGB and 255)
    std::vector<quint8> thin;  // parted as a thin mix
    AlphaMask greenParts;
    std::vector<quint8> greenNear;  // within kSpillReach of a green part
    GreenLines lines;               // thin lines of a green part's colour, parted pixel by pixel
};

// Step 10, on green: a speckle kept whole, written as the mean of the two parts either side of it.
struct Between {
    std::size_t at;
    std::size_t one;
    std::size_t other;
};

// Step 1: the backdrop next to every pixel, learnt from what lies clear of the lift's outline.
Learnt learnBackdrop(const QImage& whole, const AlphaMask& held);
// Step 2 (Look.h): how each pixel looks against the backdrop next to it, and its Kind.
// Step 3: the regions the kinds make, and which of them are backdrop.
std::vector<quint8> backdropOf(const std::vector<quint8>& kinds, const Look& look, bool chromatic, int width,
                               int height);
// Step 3, again: a closed region of the backdrop's hue that lies within the grain of the backdrop learnt
// under the figure from what the regions found is backdrop-like. Whether any pixel became so.
bool judgeClosedRegions(const QImage& whole, const Scope& scope, const Grain& grain, Found& found);
// Step 4: the outline and the inside.
Outline findOutline(const Scope& scope, const Found& found);
// Step 5, on green: the colours thin mixes are made of, and the zones where the backdrop's green spills.
GreenZones findGreenZones(const Scope& scope, const Found& found);
// Step 6, on green: blurred edges, and where the backdrop shows through.
SeenThrough findRampsAndSeeThrough(const Scope& scope, const Found& found,
                                   const std::vector<quint8>& rampZone);
// Step 7, on green: ramps, thin mixes and green parts.
GreenSorted findGreenParts(const Scope& scope, const Found& found, const GreenZones& zones,
                           const SeenThrough& seen);
// Step 8, on green: green parts run on into the smear zone.
void growGreenParts(const Scope& scope, const Found& found, const std::vector<quint8>& smeared,
                    GreenSorted& sorted);
// Step 9, on green: thin mixes beside green parts, edges between parts kept whole, and thin green lines.
void findThinMixes(const Scope& scope, const Found& found, const Outline& outline, const GreenZones& zones,
                   const SeenThrough& seen, GreenSorted& sorted);
// Step 10, on green: speckles between two parts kept whole.
std::vector<Between> keepSpecklesBetweenParts(const Scope& scope, const Outline& outline, Found& found,
                                              GreenSorted& sorted);
// Step 11: the cut-out.
std::optional<QImage> writeCutOut(const Scope& scope, const Found& found, const Outline& outline,
                                  const GreenZones& zones, const SeenThrough& seen, const GreenSorted& sorted,
                                  const std::vector<Between>& between);

}  // namespace orvik::PetImageMaker::matte
