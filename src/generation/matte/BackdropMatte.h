#pragma once

#include <QImage>
#include <array>
#include <optional>

#include "generation/PetImageMaker.h"

namespace orvik::PetImageMaker {

// The colour of a frame's backdrop: each channel's median over the two-pixel border ring. `bitmap` is
// premultiplied RGBA.
std::array<int, 3> ringMedian(const QImage& bitmap);

// A video frame cut out of its flat backdrop by how it looks against the backdrop next to each pixel. `held`
// is what the subject lift holds of the frame (its size). Nothing when `held` has another size or holds
// nothing. The steps, in order (matte/Steps.h; steps 5 to 10 on a green backdrop only):
//  1. Learn the backdrop (LearnBackdrop.cpp): from what lies well clear of `held`, in cells 16 pixels a side,
//     so that light falling off across the set is followed; the cells under the figure take their
//     neighbours' colour. The rest is worked out in the box around the figure.
//  2. Look (Look.cpp): each pixel, averaged with its eight neighbours, is backdrop-like when it lies no
//     further from the backdrop next to it than the backdrop's own grain takes it (measured on the frame
//     itself), of the backdrop's hue beyond the grain, or figure. On green, a pixel near the backdrop's
//     colour in a flat patch of its own is a part close to that colour, not the backdrop.
//  3. Regions (BackdropRegions.cpp): a region of backdrop-like pixels goes: on a green backdrop wherever it
//     lies, on black when it reaches the frame's border or is larger than a speck (closed gaps and holes
//     included). A region of the backdrop's hue goes only when it fades into the backdrop without an edge (a
//     cast shadow, a hot spot of light); one closed in by the figure, which no fade reaches, when it lies
//     within the grain of the backdrop learnt again under the figure from what the regions found (a gap
//     between an arm and the body in a hot spot the lift held). Everything else stays, whatever its hue and
//     whatever the lift said.
//  4. Outline (Outline.cpp): the figure within 3 pixels of the backdrop is the outline, the rest its inside;
//     on green, a pixel of the inside near the backdrop's colour is a slit of the backdrop.
//  5. Green zones (GreenZones.cpp): the colours a green-looking pixel may be a thin mix of with the
//     backdrop, and how far from the backdrop its green spills, smears, and blurred edges are looked for;
//     how far a part of the backdrop's hue that stays smears its green into the parts beside it.
//  6. Ramps and see-through (SeeThrough.cpp): blurred edges that lead down to the backdrop, and what of the
//     figure the backdrop shows through.
//  7. Green parts (GreenParts.cpp): each green-looking pixel is a ramp (parted towards the colour it leads
//     to), a thin mix of the backdrop and a colour next to it, or a green part of the figure, which keeps
//     its green.
//  8. Grow green parts (GrowGreenParts.cpp): a green part runs on into the smear zone in its own colour.
//  9. Thin mixes (ThinMixes.cpp): beside a green part, a pixel may still be a thin mix of another colour;
//     an edge between two parts is no mix; green lines too thin for the averaged look (loose strands,
//     whiskers of a green part's colour, stems of their own green) are followed out from a green part over
//     the backdrop (GreenLines.cpp).
// 10. Speckles (Speckles.cpp): a speck of the backdrop's look between two parts is compression's, kept
//     whole.
// 11. The cut-out (CutOut.cpp): along the outline (3 pixels), on ramps and on thin mixes each pixel is
//     parted into the figure's colour and the backdrop's: the backdrop's share becomes transparency, and on
//     a green backdrop no green is left beyond the figure's own. Inside the outline the figure stays as it
//     is, but for the backdrop's green that compression spills into it, or a blur mixes into it where the
//     backdrop shows through, where no green part is near. Green lines are parted pixel by pixel, keeping
//     the part's green to their tips.
std::optional<QImage> backdropMatte(const QImage& frame, const AlphaMask& held, PetBackdrop backdrop);

}  // namespace orvik::PetImageMaker
