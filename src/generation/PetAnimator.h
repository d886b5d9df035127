#pragma once

#include <QImage>
#include <QList>
#include <QMap>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>

#include "generation/PetImageMaker.h"

class QThreadPool;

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

// Why a frame set got no frames from a bake.
enum class BakeProblem {
    badName,          // not one plain folder name: nothing read or touched for it
    unreadableClip,   // the clip does not open as a video with a length
    noFrames,         // no frame of the clip could be decoded
    nothingVisible,   // keying left nothing visible
    unknownBackdrop,  // the clip's backdrop is neither green nor black: no key could tell the figure from it
    writeFailed,      // a frame could not be written (a full disk): the set's old folder stays as it was
};
// The developer line's words for it.
QString describe(BakeProblem problem);

// Bakes every pair whose state is one plain folder name and whose clip gives keyed frames. Returns the number
// of files written per frame set; empty when nothing visible was found (the disk is then untouched). A frame
// set one of whose frames could not be stored or written gets 0 and keeps its old folder: a set cut short
// must never pass for a finished one. `problems`, when given, receives why each frame set without frames has
// none. Frames are keyed on threads of the bake's own, a few at a time, and wait for the writing pass in the
// private temporary folder, so memory does not grow with the number or length of the clips.
// Blocks: never call it on a thread of Qt's shared pool (in the background, bakeThreads() is its place).
QMap<QString, int> bake(const QList<StateVideo>& videos, const QString& into, int framesPerState, int canvas,
                        const SubjectLift& lift, QMap<QString, BakeProblem>* problems = nullptr);

// Where a bake runs in the background. Not on Qt's shared pool, which has a single thread on one core: a bake
// holds its thread for minutes while the app's other background work waits for that pool, and the keying
// threads the bake waits for would wait for it too wherever Qt splits its own work on a large frame (a
// conversion, a smooth scale) over that pool. One bake at a time: each keeps its keying threads' frames in
// memory.
QThreadPool& bakeThreads();

// Replaces the frame-set folder <into>/<frameSet> as a whole. `fill` writes the new folder's files into the
// staging folder beside it whose path it is given, and returns whether every one of them was written. Only
// then does the staged folder take the old one's place, in one step, taking along the old folder's entries
// that are no "*.png" file and whose names it does not hold; otherwise the old folder stays as it was. A
// symbolic link or a file in the place of the frame-set folder, or a link in the place of the staging
// folder, is removed, never followed. True when the new folder is in place.
bool replaceFrameSet(const QString& into, const QString& frameSet,
                     const std::function<bool(const QString& staging)>& fill);

// The parts of the bake that are plain arithmetic.
// The frame's visible pixels (alpha 7 and up) with a margin of 2, inside the frame; none when nothing shows.
std::optional<QRect> visibleBox(const QImage& keyed);
// The output size for a crop box: the long side is `canvas`, the short one at least 64.
QSize outputSize(QSize box, int canvas);
// The scale at which the crop box fills 84 % of the output along its limiting side.
double fitScale(QSize box, QSize output);

// ORVIK_BAKE: "<state>=<clip>,…:<folder>" baked with 60 frames per state on a 512 canvas. The report is the
// map line, then one line for each listed frame set that got no frames, saying why; it is ok only when every
// listed frame set got frames.
PetImageMaker::ModeReport bakeModeLine(const QString& value, const SubjectLift& lift);

}  // namespace PetAnimator
}  // namespace orvik
