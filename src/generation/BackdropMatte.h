#pragma once

#include <QImage>
#include <array>
#include <optional>

#include "generation/PetImageMaker.h"

namespace orvik::PetImageMaker {

// The colour of a frame's backdrop: each channel's median over the two-pixel border ring. `bitmap` is
// premultiplied RGBA.
std::array<int, 3> ringMedian(const QImage& bitmap);

// A video frame cut out of its flat backdrop by how it looks against the backdrop next to each pixel.
// `held` is what the subject lift holds of the frame (its size): the backdrop is learnt from what lies
// outside it, cell by cell, so that light falling off across the set is followed. A pixel goes when it looks
// no further from that backdrop than the backdrop's own grain takes it, measured on the frame itself, closed
// gaps and holes included on any backdrop; a region of the backdrop's hue beyond the grain goes only when it
// fades into the backdrop without an edge (a cast shadow). Everything else stays, whatever its hue and
// whatever the lift said. Along the outline each pixel is parted into the figure's colour and the
// backdrop's: the backdrop's share becomes transparency, and on a green backdrop no green is left beyond the
// figure's own. Lines of a green part's colour too thin for that look (loose strands, whiskers) are followed
// out from the part over the backdrop and parted from it pixel by pixel, keeping the part's green to their
// tips. Nothing when `held` has another size or holds nothing.
std::optional<QImage> backdropMatte(const QImage& frame, const AlphaMask& held, PetBackdrop backdrop);

}  // namespace orvik::PetImageMaker
