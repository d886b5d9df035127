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

// The idle frame files: ~/.orvik/pets/<petId>/idle/ *.png, else the resources :/pets/<petId>/idle/ *.png, in
// plain name order (not the numeric play order of the scene).
QStringList framePaths(const QString& petId);
// The content box of one frame measured on at most 100 pixels (x, y from the top, width, height in
// fractions).
std::optional<QRectF> alphaBBox(const QImage& image);
std::optional<QRectF> unionAlphaBBox(const QList<QImage>& images);
// The box widened by 0.06 on each side, cut off at the frame's top and left edges and limited to the frame; a
// margin that falls outside on one side is not added on the other.
QRectF marginBox(const QRectF& box);
// One menu-bar image: the box widened by 0.06 on each side (within the frame), reduced to `grid` pixels on
// its longer side and enlarged without smoothing into a px by px image, centred.
QImage cropAndFit(const QImage& frame, const QRectF& box, double px, int grid = 13);

// The contact sheet of the developer mode: a dark-grey strip of (cells x 20) x 20 with frame i at
// (1 + 20 i, 1), 18 x 18; one empty cell when there are no frames.
QImage contactSheet(const QList<QImage>& frames);

}  // namespace MenubarFrames
}  // namespace orvik
