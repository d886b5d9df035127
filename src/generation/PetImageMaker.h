#pragma once

#include <QImage>
#include <QList>
#include <optional>
#include <vector>

namespace orvik {

class SubjectLift;

// Pixel work on the frames of generated clips and on reference pictures. Every function is pure and
// synchronous, callable from any thread; each returns nothing where it cannot give a result, and every caller
// has a fallback. Pixel tests read the bytes of a working bitmap: the image converted to
// QImage::Format_RGBA8888_Premultiplied at its own size, so results do not depend on the input's format.
namespace PetImageMaker {

enum class PetBackdrop { black, green };

// The alpha channel of an image, one byte per pixel, rows from the top.
struct AlphaMask {
    std::vector<quint8> pixels;
    int width = 0;
    int height = 0;

    bool sameSize(const QImage& image) const { return width == image.width() && height == image.height(); }
};

// A mask byte from this value up marks a solid pixel (more than half opaque).
inline constexpr int kSolidAlpha = 129;

// ---- Primitives
// --------------------------------------------------------------------------------------------

// A new writable copy of the image as premultiplied RGBA, or nothing for an empty image or failed allocation.
std::optional<QImage> workingBitmap(const QImage& image);

std::optional<AlphaMask> alphaPixels(const QImage& image);

// The subject found by `lift`; `cropped` cuts it to the subject's bounding box.
std::optional<QImage> liftSubject(const SubjectLift& lift, const QImage& image, bool cropped);

// The frame at its own size with only its subject left, as premultiplied RGBA; nothing without a subject.
std::optional<QImage> transparentFrameCG(const SubjectLift& lift, const QImage& frame);

// How far the protected zone of border removal reaches around the subject: 2 up to a short side of 383
// pixels, 5 for 720p.
int protectRadius(int width, int height);

// One flag per pixel: 1 within `radius` columns and rows of a solid mask pixel (a square dilation).
std::vector<quint8> protectedZone(const AlphaMask& mask, int radius);

// Clears what is connected to the image border outside the zone around the protected subject: the
// background a key left behind. Nothing without a mask of the image's size, when nothing would be cleared,
// and when 92 % or more of the pixels would be.
std::optional<QImage> dropBorderBackground(const QImage& image, const std::optional<AlphaMask>& protect);

// Clears solid islands smaller than minRatio times the largest one. Returns the input itself when there is
// nothing to clear; nothing only for an empty image or failed allocation.
std::optional<QImage> dropFloatingFragments(const QImage& image, double minRatio);

// ---- Backdrop keying
// ---------------------------------------------------------------------------------------

// The backdrop seen on the image's two-pixel border ring; nothing when undecided or smaller than 9 pixels.
std::optional<PetBackdrop> detectBackdrop(const QImage& image);

// The backdrop that a strict majority of sampled frames shows (up to 17 frames are all sampled).
std::optional<PetBackdrop> clipBackdrop(const QList<QImage>& frames);

// Chroma key with green spill suppression. Protected pixels are left as they are.
std::optional<QImage> greenScreenTransparent(const QImage& image, const std::optional<AlphaMask>& protect);

// Soft luminance key for a black backdrop. Protected pixels are left as they are.
std::optional<QImage> keyedTransparent(const QImage& image, const std::optional<AlphaMask>& protect);

// Hard key: near-black pixels become transparent.
std::optional<QImage> blackBackgroundTransparent(const QImage& image);

// How clean a cut-out looks, from 0 (unusable) to 1.
double mattingScore(const std::optional<QImage>& image);

// The best-scoring candidate; ties keep the earlier one; when none scores above 0, the first that exists.
std::optional<QImage> pickBetterMatting(const QList<std::optional<QImage>>& candidates);

// One frame cut out: keyed for the clip's backdrop (or its own when the clip is undecided), the best
// candidate chosen and cleaned. Nothing when no candidate could be made.
std::optional<QImage> keyFrame(const QImage& frame, std::optional<PetBackdrop> clipBackdrop,
                               const SubjectLift& lift);

// The frames of one clip cut out, in input order; frames without any candidate are left out. Blocks while
// the frames are keyed on the global thread pool, so call it from a worker thread.
QList<QImage> transparentFrames(const QList<QImage>& frames, const SubjectLift& lift);

}  // namespace PetImageMaker
}  // namespace orvik
