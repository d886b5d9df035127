#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "pet/PetPack.h"

namespace orvik {

// Role packs come from a vision model or the cloud relay and are not trusted as they come.
namespace PetPackGenerator {

// The pack repaired: actions with trimmed, unique ids and a video prompt each; reactions, loops and
// autonomous actions that name existing actions only; a loop for every mood the pet needs; no signal action
// among the autonomous ones. None when no action has the id "idle", which every pet needs.
std::optional<PetPack> normalized(const PetPack& pack);

// The action prompt (or, when it is blank, the label) followed by the camera, first-pose and backdrop
// sentences. They are appended on every call, also to a prompt that already ends with them.
QString tightenedPrompt(const std::optional<QString>& prompt, const QString& label);

// The loops completed so that calm, happy, hype, hungry, sleepy, dreamy and lonely each have one; the tired
// and lonely moods move off a plain idle loop when a better action exists. Never empty.
QList<PetPack::LoopRule> ensureCrisisLoops(QList<PetPack::LoopRule> loops,
                                           const QList<PetPack::Action>& actions);

}  // namespace PetPackGenerator
}  // namespace orvik
