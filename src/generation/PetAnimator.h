#pragma once

#include <QImage>
#include <QList>
#include <QMap>
#include <QRect>
#include <QString>
#include <optional>

namespace orvik {

class SubjectLift;

// Turns a pet's accepted action clips into the sprite frames the desktop pet plays: per frame set a folder
// <into>/<frameSet>/ of NNN.png files, all of one size, cut with one crop box shared by every frame set, each
// labelled as AI-generated content.
namespace PetAnimator {

struct StateVideo {
    QString state;      // the frame-set name
    QString videoPath;  // a local clip
};

// `count` frames at D·i/count (i = 0 … count − 1) at full size, in time order; empty when the clip has no
// positive duration or count < 1.
QList<QImage> extractFrames(const QString& videoPath, int count);

// Bakes every pair whose state is one plain folder name and whose clip gives keyed frames. Returns the number
// of files written per frame set; empty when nothing visible was found (the disk is then untouched). Frames
// are keyed on the global thread pool, a few at a time, and wait for the writing pass in the private
// temporary folder, so memory does not grow with the number or length of the clips. The new files of a
// frame set are staged beside its folder and replace the old "*.png" files only once one of them is written;
// a symbolic link or a file in the place of a frame-set or staging folder is removed, never followed.
// Blocks: call it from a worker thread.
QMap<QString, int> bake(const QList<StateVideo>& videos, const QString& into, int framesPerState, int canvas,
                        const SubjectLift& lift);

// The parts of the bake that are plain arithmetic.
// The frame's visible pixels (alpha 7 and up) with a margin of 2, inside the frame; none when nothing shows.
std::optional<QRect> visibleBox(const QImage& keyed);
// The output size for a crop box: the long side is `canvas`, the short one at least 64.
QSize outputSize(QSize box, int canvas);
// The scale at which the crop box fills 84 % of the output along its limiting side.
double fitScale(QSize box, QSize output);

// ORVIK_BAKE: "<state>=<clip>,…:<folder>" baked with 60 frames per state on a 512 canvas; the report line.
QString bakeModeLine(const QString& value, const SubjectLift& lift);

}  // namespace PetAnimator
}  // namespace orvik
