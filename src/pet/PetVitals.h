#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "pet/PetPack.h"

namespace orvik {

// Which frame set the pet loops for its mood, and which frame sets must never loop. Pure functions.
namespace PetVitals {

// The built-in one-shot names ("greet", "celebrate", "petted", "slap", "roll").
bool isOneshotOnlyFrameSet(const QString& name);
// With a pack: the first action whose frame set or id is the name decides by its tags and loop flag.
bool isOneshotOnlyFrameSet(const QString& name, const std::optional<PetPack>& pack);
bool isOneshotOnlyFrameSet(const QString& name, const PetPack* pack);

QStringList loopTagPriority(const QString& mood);
// Built-in candidates for the mood.
QStringList preferredLoopCandidates(const QString& mood);
// Ranked by tag preference, then file order; built-in candidates when nothing matches.
QStringList preferredLoopCandidates(const QString& mood, const std::optional<PetPack>& pack);
QStringList preferredLoopCandidates(const QString& mood, const PetPack* pack);

// The frame set to loop. `packPreferred` is pack.loopAction(mood) and `packHasExplicitLoop`
// pack.hasLoopRule(mood) (none/false without a pack); `available` holds the frame sets that have frames.
// Always returns a name.
QString resolveLoopAction(const QString& mood, const std::optional<QString>& packPreferred,
                          bool packHasExplicitLoop, const QSet<QString>& available,
                          const std::optional<PetPack>& pack);
QString resolveLoopAction(const QString& mood, const std::optional<QString>& packPreferred,
                          bool packHasExplicitLoop, const QSet<QString>& available, const PetPack* pack);

// Folds per-agent usage percentages into one: each clamped to 0...100, the largest wins; empty gives 0.
int aggregateUsedPct(const QList<int>& values);

}  // namespace PetVitals
}  // namespace orvik
