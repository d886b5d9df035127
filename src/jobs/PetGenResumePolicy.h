#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "jobs/PetGenCheckpoint.h"

namespace orvik {

// Which earlier checkpoint a new creation request continues, decided without touching the disk.
namespace PetGenResumePolicy {

// The newest candidate by updatedAt with the same fingerprint (exact) that is not a finished job with
// nothing missing; on equal stamps the one met first. A persona without an entry in `missingByPersona`
// misses nothing.
std::optional<PetGenCheckpoint> pickResumable(const QString& fingerprint,
                                              const QList<PetGenCheckpoint>& candidates,
                                              const QHash<QString, QStringList>& missingByPersona);

}  // namespace PetGenResumePolicy
}  // namespace orvik
