#pragma once

#include <QImage>
#include <QPoint>
#include <QtGlobal>
#include <array>
#include <vector>

#include "generation/matte/Field.h"

namespace orvik::PetImageMaker::matte {

// An edge is where the look (the pixel averaged with its eight neighbours) changes by more than kSteep of
// the backdrop's brightness a pixel: 7 % is several times what grain does to a nine-pixel mean, and less
// than a shadow's soft edge changes over a pixel.
constexpr float kSteep = 0.07F;

// How every pixel looks against the backdrop next to it: its distance from it (in sixteenths of ΔE) and
// whether it has the backdrop's hue (`shade`), both of the pixel averaged with its eight neighbours, which
// takes most of the grain out, and whether that look changes steeply there (`steep`, in the hue only).
// `grain` gathers the distances of the pixels in `sample`, and `channelGrain` their offsets in each channel,
// for the spread.
struct Look {
    std::vector<quint16> distance;
    std::vector<quint8> shade;
    std::vector<quint8> steep;
    std::vector<quint16> sums;        // the sum of the look's channels, nine times over
    std::vector<quint16> groundSums;  // the sum of the backdrop's, nine times over (only where `shade`)
    std::vector<qint64> grain;
    std::vector<quint8> plain;    // the pixel itself within kGroundChannel of the backdrop in every channel
    std::vector<quint8> offsets;  // per pixel and channel, levels between the averaged pixel and the backdrop
    std::array<std::vector<qint64>, 3> channelGrain;
};

// The look of every pixel of `bitmap`, which lies at `origin` in the frame; `sample` flags the pixels whose
// distances make the grain.
Look lookOf(const QImage& bitmap, QPoint origin, const Field& field, const std::vector<quint8>& sample);

// How far from the backdrop a look may lie and be backdrop-like: the limits the grain sets (as `look`
// measured it, `onBlack` for a black backdrop), in sixteenths of ΔE and in levels of each channel.
struct Grain {
    quint16 distance;
    std::array<quint8, 3> channels;
};
Grain grainOf(const Look& look, bool onBlack);

// Each pixel's Kind by its look: backdrop-like within the grain, of the backdrop's hue beyond it, or figure.
std::vector<quint8> kindsOf(const Look& look, const Grain& grain);

// Whether the look of pixel (x, y) of `view`, which lies at `origin` in the frame, is within the grain of
// the backdrop `field` holds next to it.
bool withinGrain(const View& view, int x, int y, QPoint origin, const Field& field, const Grain& grain);

// On a green backdrop, what of `plain` (the look's plain pixels) lies in a flat patch of its own colour: a
// part close to the backdrop's, not the backdrop, and no longer plain.
void keepPlainOnlyOffParts(const View& view, const std::vector<quint8>& kind, std::vector<quint8>& plain);

}  // namespace orvik::PetImageMaker::matte
