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
// is what the subject lift holds of the frame (its size). In order:
// - The backdrop is learnt from what lies well clear of `held`, in cells 16 pixels a side, so that light
//   falling off across the set is followed; the cells under the figure take their neighbours' colour. The
//   rest is worked out in the box around the figure.
// - Each pixel, averaged with its eight neighbours, is backdrop-like when it lies no further from the
//   backdrop next to it than the backdrop's own grain takes it (measured on the frame itself), of the
//   backdrop's hue beyond the grain, or figure.
// - A region of backdrop-like pixels goes: on a green backdrop wherever it lies, on black when it reaches the
//   frame's border or is larger than a speck (closed gaps and holes included). A region of the backdrop's
//   hue goes only when it fades into the backdrop without an edge (a cast shadow). Everything else stays,
//   whatever its hue and whatever the lift said.
// - On a green backdrop the figure's green-looking pixels near the backdrop are sorted: blurred edges (ramps
//   that lead down to the backdrop), thin mixes of the backdrop and a colour next to them, and green parts of
//   the figure, which keep their green.
// - Along the outline (3 pixels), on ramps and on thin mixes each pixel is parted into the figure's colour
//   and the backdrop's: the backdrop's share becomes transparency, and on a green backdrop no green is left
//   beyond the figure's own. Inside the outline the figure stays as it is, but for the backdrop's green that
//   compression spills into it, or a blur mixes into it where the backdrop shows through, where no green part
//   is near.
// - Lines of a green part's colour too thin for the averaged look (loose strands, whiskers) are followed out
//   from the part over the backdrop and parted from it pixel by pixel, keeping the part's green to their
//   tips.
// Nothing when `held` has another size or holds nothing.
std::optional<QImage> backdropMatte(const QImage& frame, const AlphaMask& held, PetBackdrop backdrop);

}  // namespace orvik::PetImageMaker
