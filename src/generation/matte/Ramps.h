#pragma once

#include <QPoint>
#include <QtGlobal>
#include <cstddef>
#include <optional>
#include <vector>

#include "generation/matte/Pixels.h"

// Blurred edges: ramps of colour that lead down to the backdrop.
namespace orvik::PetImageMaker::matte {

// Each pixel's ramp as rampAt found it: the step along the row or the column that leads away from the
// backdrop, 2 for a straight ramp and 1 for an uneven one; 0 off any ramp.
struct Ramps {
    std::vector<qint8> dx;
    std::vector<qint8> dy;
    int width = 0;

    bool on(std::size_t i) const { return dx[i] != 0 || dy[i] != 0; }
};

// A pixel on a soft ramp towards the backdrop (a motion-blurred edge): across kRampSpan either side along a
// row or a column its colour changes by kRampStep or more, in the direction in which it differs from the
// backdrop. Such a pixel is a mix, whatever its own colour, however far it lies from the backdrop. The
// answer is the step (along the row or the column) that leads away from the backdrop, or none.
std::optional<QPoint> rampAt(const View& bitmap, int x, int y, const Rgb& ground);

// The colour a ramp leads to: followed away from the backdrop up to kRampReach, the pixel that lies furthest
// along the line from the backdrop through the ramp's own colour. The walk ends where the colour leaves that
// line (another part), where it has not gone further for kRampPlateau pixels (the part itself: a blur made
// of averaged frames moves in steps, with short flat stretches between them), or where it has left the ramp
// for more than kRampFlat pixels (a part beyond it is another one).
const uchar* rampEnd(const View& bitmap, const Ramps& ramps, const std::vector<quint8>& isBackdrop, int x,
                     int y, QPoint step, const Rgb& ground);

// Whether a ramp, followed towards the backdrop, reaches it (or a pixel of its colour) within kRampReach:
// an edge between two parts of the figure leads to another part instead.
bool rampReachesBackdrop(const Ramps& ramps, const std::vector<quint8>& isBackdrop,
                         const std::vector<quint8>& plain, int height, int x, int y, QPoint step);

}  // namespace orvik::PetImageMaker::matte
