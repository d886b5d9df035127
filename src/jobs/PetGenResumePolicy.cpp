/*
 * Picks in one pass over the candidates, so their order matters only between equal stamps; no
 * match or an empty list gives nullopt.
 */
#include "jobs/PetGenResumePolicy.h"

namespace orvik::PetGenResumePolicy {

std::optional<PetGenCheckpoint> pickResumable(const QString& fingerprint,
                                              const QList<PetGenCheckpoint>& candidates,
                                              const QHash<QString, QStringList>& missingByPersona) {
    std::optional<PetGenCheckpoint> choice;
    for (const PetGenCheckpoint& candidate : candidates) {
        if (candidate.fingerprint != fingerprint) {
            continue;
        }
        // Any other stage qualifies without a look at the missing list.
        if (candidate.stage == PetGenStage::complete &&
            missingByPersona.value(candidate.personaId).isEmpty()) {
            continue;
        }
        // Strictly newer: stamps 5, 9, 9 give the second candidate.
        if (!choice || candidate.updatedAt > choice->updatedAt) {
            choice = candidate;
        }
    }
    return choice;
}

}  // namespace orvik::PetGenResumePolicy
