#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/ModeReport.h"
#include "platform/ImageFile.h"
#include "platform/SubjectLift.h"

namespace orvik {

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

// The segmentation the pipeline uses: GrabCut, told by detectBackdrop which pictures stand on a keying
// backdrop.
std::unique_ptr<SubjectLift> makeSubjectLift();

// The subject found by `lift`; `cropped` cuts it to the subject's bounding box.
std::optional<QImage> liftSubject(const SubjectLift& lift, const QImage& image, bool cropped);

// The frame at its own size with only its subject left, as premultiplied RGBA; nothing without a subject.
std::optional<QImage> transparentFrameCG(const SubjectLift& lift, const QImage& frame);

// How far the protected zone of border removal reaches around the subject: 2 up to a short side of 383
// pixels, 5 for 720p.
int protectRadius(int width, int height);

// One flag per pixel: 1 within `radius` columns and rows of a solid mask pixel (a square dilation).
std::vector<quint8> protectedZone(const AlphaMask& mask, int radius);

// The box around the mask's solid pixels (alpha `least` or more), grown by `margin` on every side within the
// mask; empty when no pixel is solid. Work on a subject can stay inside it.
QRect solidBounds(const AlphaMask& mask, int margin, int least = kSolidAlpha);
// The part of the mask inside `box`, which lies within it.
AlphaMask cropped(const AlphaMask& mask, const QRect& box);

// One flag per pixel: 1 where a four-way fill from the image border through the pixels flagged in `passable`
// (width × height flags, rows from the top) arrives; all 0 for flags of another count.
std::vector<quint8> reachedFromBorder(const std::vector<quint8>& passable, int width, int height);

// Clears what is connected to the image border outside the zone around the protected subject: the
// background a key left behind. Nothing without a mask of the image's size, when nothing would be cleared,
// and when 92 % or more of the pixels would be.
std::optional<QImage> dropBorderBackground(const QImage& image, const std::optional<AlphaMask>& protect);
// The same on a premultiplied RGBA bitmap in place; false, with the bitmap as it was, where the above gives
// nothing.
bool clearBorderBackground(QImage& bitmap, const std::optional<AlphaMask>& protect);

// What fragment removal does with the faint pixels (some alpha, below the join alpha) that belong to no
// island.
enum class FaintSpecks {
    kept,
    // Cleared where they lie in a group of pixels of any alpha, each within a few pixels of the next, that
    // has fewer pixels than an island needs (so holds no island that stays): what a key leaves of a speck on
    // the backdrop, which would otherwise set the crop box of every frame baked with it. The faint fringe of
    // a part (a strand's tip, a veil's edge, the trail of a hand swung fast) lies within those few pixels of
    // it and stays.
    cleared,
};

// Clears solid islands smaller than minRatio times the largest one. Returns the input itself when there is
// nothing to clear; nothing only for an empty image or failed allocation. With `joinAlpha` below kSolidAlpha
// islands are made of every pixel of at least that alpha and are cleared whole: a part joined to the figure
// only by its own motion blur is no island.
std::optional<QImage> dropFloatingFragments(const QImage& image, double minRatio, int joinAlpha = kSolidAlpha,
                                            FaintSpecks faint = FaintSpecks::kept);
// The same on a premultiplied RGBA bitmap in place; false, with the bitmap as it was, when nothing is
// cleared.
bool clearFloatingFragments(QImage& bitmap, double minRatio, int joinAlpha = kSolidAlpha,
                            FaintSpecks faint = FaintSpecks::kept);

// ---- Backdrop keying
// ---------------------------------------------------------------------------------------

// The backdrop seen on the image's two-pixel border ring; nothing when undecided or smaller than 9 pixels.
std::optional<PetBackdrop> detectBackdrop(const QImage& image);

// The frames of an n-frame clip that the backdrop vote samples: every (n / 9)-th for more than 8 frames, else
// all. A list of just these samples is sampled whole again (the list has at most 17 of them), so a caller may
// pass only these frames and get the same vote.
QList<qsizetype> backdropSamples(qsizetype n);

// The backdrop that a strict majority of the backdropSamples() of the frames shows.
std::optional<PetBackdrop> clipBackdrop(const QList<QImage>& frames);
// The backdrop that a strict majority of the samples' detections shows.
std::optional<PetBackdrop> backdropVote(const QList<std::optional<PetBackdrop>>& seen);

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

// One frame cut out: keyed for the clip's backdrop (or its own when the clip is undecided), with the frame's
// own subject lift. On a green or black backdrop the cut-out is the frame's backdrop matte
// (matte/BackdropMatte.h); where that cannot be had (no subject found, an undecided backdrop) the best of the
// keys' candidates is chosen and cleaned. Nothing when no candidate could be made.
std::optional<QImage> keyFrame(const QImage& frame, std::optional<PetBackdrop> clipChoice,
                               const SubjectLift& lift);

// The frames of one clip, handed over in order by one thread with prepare(), each keyed by keyFrame in a job
// that may run on any thread, several at once.
class ClipKeyer {
public:
    ClipKeyer(std::optional<PetBackdrop> clipChoice, const SubjectLift& lift);

    class Job {
    public:
        // The keying of the frame; nothing when no candidate could be made.
        std::optional<QImage> run() const;

    private:
        friend class ClipKeyer;
        QImage frame_;
        std::optional<PetBackdrop> clipChoice_;
        const SubjectLift* lift_ = nullptr;
    };
    Job prepare(const QImage& frame) const;

private:
    std::optional<PetBackdrop> clipChoice_;
    const SubjectLift& lift_;
};

// The frames of one clip cut out, in input order; frames without any candidate are left out. Blocks while
// the frames are keyed on the global thread pool, so call it from a worker thread.
QList<QImage> transparentFrames(const QList<QImage>& frames, const SubjectLift& lift);

// ---- Reference images
// -------------------------------------------------------------------------------------
// The user's picture (a local file of any format we decode) made into what the pipeline needs. Each starts
// from the picture's subject, or from the whole picture when no subject is found, and gives nothing when the
// file cannot be read. Squares are `canvas` (or `size`) pixels a side, from 1 to kMaxCanvas.

inline constexpr double kMaxCanvas = 8192;

// The first and last frame of every action clip: the subject, its longer side 70 % of the square, centred on
// opaque black; PNG.
std::optional<QByteArray> neutralFrame(const SubjectLift& lift, const QString& path, double canvas);

// The upload's JPEG encoder (quality 0 to 100), a seam for its size limits.
using JpegEncoder = std::function<std::optional<QByteArray>(const QImage& image, int quality)>;
std::optional<QByteArray> encodeJpeg(const QImage& image, int quality);

// The picture as the image-edit model takes it: flattened on white, its size in points brought to 512 to
// 2048 a side, JPEG of at most 10,000,000 bytes, as a "data:image/jpeg;base64," URL.
std::optional<QString> editReadyDataURL(const QString& path, const JpegEncoder& encode = encodeJpeg);
// The same from a picture already read (the studio reads the photo once for its preview and the upload).
std::optional<QString> editReadyDataURL(const ImageFile::Picture& picture,
                                        const JpegEncoder& encode = encodeJpeg);

// The pet's avatar: styled, then rendered; PNG, 120 × 120.
std::optional<QByteArray> makeAvatar(const SubjectLift& lift, const QString& path);
// The avatar look: the subject with its longer side 96, a little more saturated and brighter, over a
// teal-tinted blur of itself. The result is 16 pixels larger on every side than the scaled subject, which
// lies at (16, 16).
QImage styled(const QImage& subject);
// A styled picture centred on a transparent 120 × 120 square; PNG.
std::optional<QByteArray> render(const QImage& styledPicture);

// The desktop pet's picture: the subject, its longer side 92 % of a transparent square; PNG.
std::optional<QByteArray> makeSprite(const SubjectLift& lift, const QString& path, double size);

// The developer modes' reports; `parts` is the mode's value cut at ":".
using orvik::ModeReport;
// ORVIK_MAKE_AVATAR, ORVIK_MAKE_SPRITE (320), ORVIK_NEUTRAL (1024): <picture>:<output file>. Not ok when no
// picture was made or it could not be written whole ("<tag> cannot write <file>").
ModeReport avatarModeLine(const QStringList& parts, const SubjectLift& lift);
ModeReport spriteModeLine(const QStringList& parts, const SubjectLift& lift);
ModeReport neutralModeLine(const QStringList& parts, const SubjectLift& lift);
// ORVIK_MAKE_FRAMES: <source folder>:<output folder>; every "*.png" of the source with only its subject left.
// A frame that could not be written gets a line of its own and is not counted, and the report is not ok; so
// is a run that made no frame at all.
ModeReport makeFramesModeLine(const QStringList& parts, const SubjectLift& lift);

}  // namespace PetImageMaker
}  // namespace orvik
