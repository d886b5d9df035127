#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

#include "companion/OrvikPersona.h"
#include "jobs/GenOutcome.h"

namespace orvik {

// What the pet-making jobs see of the application around them: the fields the user follows a job by, the
// account's creation access, and the reactions that reach into other domains (the selected pet, the pet on
// screen). The store implements it; a job test puts a recording one in. Main thread only.
class PetMakerHost {
public:
    virtual ~PetMakerHost() = default;

    // --- the job's fields ---
    virtual void setGenProgress(const std::optional<QString>& text) = 0;
    virtual void setGenFraction(double fraction) = 0;
    virtual std::optional<QString> genError() const = 0;
    virtual void setGenError(const std::optional<QString>& error) = 0;
    virtual void setGenOutcome(const std::optional<GenOutcome>& outcome) = 0;
    virtual void setGenCompletedSets(const QStringList& sets) = 0;
    virtual void setPreviewStyled(const std::optional<QString>& path) = 0;
    virtual void setAwaitingImageApproval(bool waiting) = 0;

    // --- the domain around the jobs ---
    // Whether the cloud's entitlement answer granted pet creation to the account.
    virtual bool creationGranted() const = 0;
    // Re-reads the account's creation access; never fails.
    virtual QCoro::Task<> refreshAccessStatus() = 0;
    // The id of the selected pet.
    virtual QString selectedPetId() const = 0;
    // A pet the creation job committed becomes the selected pet.
    virtual void adoptCommittedPet(const OrvikPersona& persona) = 0;
    // After a fill: the filled pet is on screen with its new frames (selected when it was not).
    virtual void showFilledPet(const QString& personaId) = 0;
    // The pet on screen reloads its frames when it is this one.
    virtual void reloadPetIfShown(const QString& personaId) = 0;
};

}  // namespace orvik
