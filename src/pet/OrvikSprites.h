#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

#include "sprite/SpriteTexture.h"

namespace orvik {

// Where a pet's animation frames become sprite textures: which files of a frame set are frames, in which
// order they play, how a pet whose frames come from the application's resources is cropped to what it shows,
// which frame sets a pet has, and which frame set stands in for a custom pet's missing "idle".
//
// A frame set S of pet P is looked for in the data folder ~/.orvik/pets/P/S/ first (every entry whose
// extension is exactly "png"), then in the resources :/pets/P/S/, then as the single image
// ~/.orvik/pets/P/S.png or the resource :/pets/P/S.png. Names that are not safe path components count as
// absent.
//
// These are the rules, read from disk on every call; PetFrameLibrary turns them into cached textures.
namespace OrvikSprites {

// The pet's data-folder frame sets (folders holding a PNG), sorted; without any, the five default names and
// the pet's frame sets among the resources.
QStringList availableStateNames(const QString& personaId);
// True when the pet's data folder holds at least one frame set.
bool isDiskBakedPersona(const QString& personaId);
// The pet's crop square in texture coordinates (origin bottom-left), measured on its frames.
QRectF measureContentRect(const QString& personaId);
// ~/.orvik/pets/<personaId>/<frameSet>/ ; empty when either name is not a safe path component or
// `frameSet` begins with a dot (a bake's staging folder, never a frame set).
QString diskDir(const QString& personaId, const QString& frameSet);

// Clears what bakes cut short (the application quit, the machine went down) left in the pets' folders: the
// frames staged for a set, and a set's old frames set aside for a moment, which go back in place when the set
// is missing, else go. A pet folder in which any process stages a set now (see BakeLock) is left as it is.
// For the start of the application.
void removeCutBakes();

// "idle", "celebrate", "alert", "sleep", "greet".
const QStringList& defaultFrameSetNames();
// Tags that mark a pack action as looping: "loop", "idle", "sleep", "low_energy".
const QStringList& loopTags();

// The rules behind the operations above, open for the menu-bar frames, the frame report and tests.

// The entries of `dir` (hidden ones too) whose extension is exactly "png", in listing order; none when the
// folder cannot be listed or holds no such entry.
std::optional<QStringList> diskPNGs(const QString& dir);
// The frame files of a frame set (data folder, else the fallback idle set, else the resources); unsorted.
QStringList sequencePaths(const QString& personaId, const QString& frameSet);
// The single image of a frame set, when there is one.
std::optional<QString> singlePath(const QString& personaId, const QString& frameSet);
// The data-folder frame set that stands in for a custom pet's missing "idle": the pack's loop frame sets
// first, then the first folder (in name order) holding a PNG.
std::optional<QStringList> anyAvailableState(const QString& personaId);
// Play order: names (without extension) that are both whole decimal numbers by value, others in the file
// browser's order (digit runs by value, letters by locale); ties keep their listing order.
QStringList sortFramePaths(QStringList files);
// A frame file decoded at no more than `maxSide` pixels on its longer side (aspect kept): a frame is never
// drawn larger than that, and a huge one decoded whole would cost its full size in memory and time. Null when
// the file is no readable image. A built-in frame wanted larger than it is drawn is read from its twin of
// twice the pixels (:/pets@2x/ in place of :/pets/), which dense screens show sharp.
QImage readFrame(const QString& path, int maxSide);
// The largest side a frame is drawn at: the desktop pet at its largest scale on a 2x screen, with room.
inline constexpr int kMaxFrameSide = 1024;

// The box of the pixels with alpha of 17 or more, measured on the image scaled to at most `analysisSize`
// pixels on its longer side; in fractions of the image with y from the top. None without such a pixel.
std::optional<QRectF> alphaBBoxNorm(const QImage& image, int analysisSize = 120);

}  // namespace OrvikSprites
}  // namespace orvik
