#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvik {

// A pet's idle animation as tiny square images for the status-bar icon: evenly spaced idle frames, all
// cropped to the box that holds the visible pet in every one of them (plus a small margin), reduced to a
// coarse 13-pixel grid and drawn without smoothing into a px by px square.
namespace MenubarFrames {

// The images in play order, possibly empty. A non-empty result is kept for the life of the process, keyed by
// the pet id alone (every caller asks for the same size); an empty one is looked up again next time.
QList<QImage> idle(const QString& petId, double px);
// The images cut afresh from these idle frame files (as framePaths() gives them), read as they are now:
// nothing kept and nothing built in is used.
QList<QImage> cut(const QStringList& files, double px);

// The idle frame files: ~/.orvik/pets/<petId>/idle/ *.png, else the resources :/pets/<petId>/idle/ *.png, in
// plain name order (not the numeric play order of the scene).
QStringList framePaths(const QString& petId);
// Which of the idle frame files the icon shows: every (count / 12)th when there are 12 or more, else all.
QStringList sample(const QStringList& files);
// The frame files decoded (at most 256 pixels a side) and premultiplied; files that do not read are left out.
QList<QImage> readFrames(const QStringList& files);
// The content box of one frame measured on at most 100 pixels (x, y from the top, width, height in
// fractions).
std::optional<QRectF> alphaBBox(const QImage& image);
std::optional<QRectF> unionAlphaBBox(const QList<QImage>& images);
// The box widened by 0.06 on each side, cut off at the frame's top and left edges and limited to the frame; a
// margin that falls outside on one side is not added on the other.
QRectF marginBox(const QRectF& box);
// The frame cut to the box widened by 0.06 on each side (within the frame) and reduced to `grid` pixels on
// its longer side.
QImage coarse(const QImage& frame, const QRectF& box, int grid = 13);
// Every frame cut to the box that holds the content of them all, and reduced to the grid.
QList<QImage> coarseFrames(const QList<QImage>& frames, int grid = 13);
// A reduced frame enlarged without smoothing into a px by px image, centred.
QImage fit(const QImage& coarse, double px);
// One menu-bar image: fit(coarse(frame, box, grid), px).
QImage cropAndFit(const QImage& frame, const QRectF& box, double px, int grid = 13);

// The built-in pets' reduced idle frames are cut when the program is built, from the very frames compiled in
// beside them, into the resource ":/pets/<petId>/idle.cut": cutting decodes every idle frame, which cost a
// first start more than anything else before the icon showed. `names` are the frames' file names in the
// order of `images`; the cut is used only for exactly those names.
QByteArray encodeCut(const QStringList& names, const QList<QImage>& images);
std::optional<QList<QImage>> decodeCut(const QByteArray& bytes, const QStringList& names);
// The built cut of the pet's sampled idle frame files, when they are all its compiled-in ones.
std::optional<QList<QImage>> builtCoarse(const QString& petId, const QStringList& files);
// Whether the frame files are all the pet's compiled-in ones (and there are some): idle() then reads the
// built cut, and nothing needs keeping between runs.
bool compiledIn(const QString& petId, const QStringList& files);

// The contact sheet of the developer mode: a dark-grey strip of (cells x 20) x 20 with frame i at
// (1 + 20 i, 1), 18 x 18; one empty cell when there are no frames.
QImage contactSheet(const QList<QImage>& frames);

}  // namespace MenubarFrames
}  // namespace orvik
