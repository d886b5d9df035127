#pragma once

#include <QImage>
#include <QPoint>
#include <QtGlobal>
#include <cstddef>
#include <vector>

#include "generation/matte/Field.h"
#include "generation/matte/Pixels.h"

// Green lines a few pixels wide (loose strands, whiskers, stems) that run out from a green part over the
// backdrop, too thin for the averaged look, parted from the backdrop pixel by pixel.
namespace orvik::PetImageMaker::matte {

// The pixels of the green lines (in the box) and the colour of the part each runs out from.
struct GreenLines {
    std::vector<std::size_t> pixels;
    std::vector<Rgb> colours;
};

// The green lines running out from `greenParts` (in the box, which lies at `origin` in the frame;
// `nearParts` is the zone around them that holds the lines' feet), each pixel with the colour of the part it
// runs out from or, where the line is a green of its own (a stem by a leaf), the line's.
GreenLines greenLinesOf(const View& view, const Field& field, QPoint origin,
                        const std::vector<quint8>& greenParts, const std::vector<quint8>& nearParts,
                        const std::vector<quint8>& inside, const std::vector<quint8>& isBackdrop);

// Writes the green lines over the matte `out` (the frame's size): each pixel parted into the line and the
// backdrop next to it.
void drawGreenLines(QImage& out, const View& view, const Field& field, QPoint origin,
                    const GreenLines& lines);

}  // namespace orvik::PetImageMaker::matte
