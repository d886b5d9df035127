#pragma once

// The limits more than one step of the backdrop matte reads. Each step's own limits live in its file.
namespace orvik::PetImageMaker::matte {

// Figure pixels within kBand of the backdrop are the outline, parted into figure and backdrop; each looks for
// the figure's own colour up to kReach away. An edge, softened by the lens and by compression, spans about
// three pixels; two more reach past it to a colour of the part that no mix with the backdrop touches.
constexpr int kBand = 3;
constexpr int kReach = 5;
// A colour this close to the backdrop's (channel distance) cannot say what a pixel holds: the grain and the
// compression speckle of a flat backdrop reach about as far.
constexpr float kPartLeast = 20;
// Green spill is looked for up to kSpillReach from the backdrop (compression smears colour at half the
// resolution, a block of 8 chroma samples at most), where no part of at least kGreenPart green excess (green
// above red and blue, in levels: beyond what grain makes of a grey or a skin tone) is as near.
constexpr int kSpillReach = 8;
constexpr int kGreenPart = 20;
// Within this channel distance of the backdrop next to it a pixel may be the backdrop itself: what grain and
// compression do to a single pixel of a flat backdrop.
constexpr float kGroundChannel = 20;
// A green-looking pixel is a mix of the backdrop and a colour kMixStep to kMixReach away: every other pixel
// out to the width of a motion-blurred edge, which is wider than the outline.
constexpr int kMixStep = 2;
constexpr int kMixReach = 12;
// A pixel with at least this much of a part in it is the part: what is left is compression's error, not
// the backdrop.
constexpr float kWhole = 0.95F;

}  // namespace orvik::PetImageMaker::matte
