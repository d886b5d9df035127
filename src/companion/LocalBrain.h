#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "companion/LinePack.h"
#include "core/CloudRecords.h"
#include "pet/PetPack.h"

namespace orvik {

// The pet's offline rule brain: mood from needs, mood captions, the petted line, and the reaction to a batch
// of agent signals. Pure apart from the random choice of a line (drawn from Random::shared()).
namespace LocalBrain {

struct Reaction {
    QString action;  // frame set to play; empty when nothing matched
    bool notify = false;
    QString line;  // empty for none
    std::optional<PetEventKind> event;
    bool operator==(const Reaction&) const = default;
};

// "sleepy", "hungry", "lonely", "hype", "happy" or "calm"; the first rule that holds decides.
QString deriveMood(const Needs& needs);
// The caption under the pet; an unknown word is returned unchanged.
QString moodCaption(const QString& mood);
// A random line of the pack's petted list; empty without a pack or lines.
QString pettedLine(const std::optional<LinePack>& pack);
// Reacts to the first signal whose "kind" is "agent" and whose "status" is "done", "needs_input" or
// "running".
Reaction react(const QList<QJsonObject>& batch, const std::optional<LinePack>& pack,
               const std::optional<PetPack>& petPack);

}  // namespace LocalBrain
}  // namespace orvik
