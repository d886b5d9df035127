#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "pet/PetPack.h"

namespace orvik {
namespace PetGenerator {

// One clip to render: a frame set of the pack with its finished video prompt.
struct GeneratedState {
    QString frameSet;    // verbatim from the action; unique within one list
    QString prompt;      // at most promptLimit characters
    QStringList phases;  // as the pack holds them
    QString label;       // the action's label, or the frame set when the label is empty
    bool operator==(const GeneratedState&) const = default;
};

// Characters (grapheme clusters) of a finished video prompt.
inline constexpr qsizetype promptLimit = 1200;

// One job per frame set of the pack, in the pack's action order. Without a pack the pet's own is loaded
// (pet folder, then the application's resources); no pack gives no jobs. The first action that names a frame
// set decides it, even when it has no prompt and so yields no job.
QList<GeneratedState> actionStates(const QString& personaId, const std::optional<PetPack>& pack);

// The video prompt: identity, anatomy and backdrop locks, the user's standing notes, the action prompt with a
// camera tail (or, for "idle", the idle clause at the very end) and a numbered motion script, cut to
// promptLimit characters. The backdrop phrase is read at each use.
QString enforceMotionBudget(const QString& prompt, const QString& frameSet,
                            const std::optional<QString>& styleHint, const std::optional<QString>& userNotes,
                            const QStringList& phases);

// Job order: "idle" first, then by frame-set name in code-point order. A strict weak order for a stable sort.
bool runsBefore(const GeneratedState& a, const GeneratedState& b);

}  // namespace PetGenerator
}  // namespace orvik
