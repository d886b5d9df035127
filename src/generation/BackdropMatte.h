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
// outside it. A pixel goes when it looks no further from that backdrop than the backdrop's own grain takes
// it, measured on the frame itself, or when it is the backdrop in shade that no part of the figure stands
// over (a cast shadow); everything else stays, whatever the lift said. Along the outline each pixel is
// parted into the figure's colour and the backdrop's: the backdrop's share becomes transparency, and on a
// green backdrop no green is left beyond the figure's own. Nothing when `held` has another size or holds
// nothing.
std::optional<QImage> backdropMatte(const QImage& frame, const AlphaMask& held, PetBackdrop backdrop);

}  // namespace orvik::PetImageMaker
