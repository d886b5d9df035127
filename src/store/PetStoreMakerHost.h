#pragma once

#include "companion/Personas.h"
#include "jobs/PetMakerHost.h"
#include "store/PetStore.h"
#include "store/VisiblePet.h"

namespace orvik {

// What the pet maker sees of the store: the creation fields, the account's access, and the reactions that
// reach into the companion (a committed pet becomes the selected pet, a filled pet shows its new frames).
// Only the store's own sources include it.
class PetStore::MakerHost : public PetMakerHost {
public:
    explicit MakerHost(PetStore& store) : store_(store) {}

    void setGenProgress(const std::optional<QString>& text) override {
        store_.creation_.setGenProgress(text);
    }
    void setGenFraction(double fraction) override { store_.creation_.setGenFraction(fraction); }
    std::optional<QString> genError() const override { return store_.creation_.genError(); }
    void setGenError(const std::optional<QString>& error) override { store_.creation_.setGenError(error); }
    void setGenOutcome(const std::optional<GenOutcome>& outcome) override {
        store_.creation_.setGenOutcome(outcome);
    }
    void setGenCompletedSets(const QStringList& sets) override { store_.creation_.setGenCompletedSets(sets); }
    void setPreviewStyled(const std::optional<QString>& path) override {
        store_.creation_.setPreviewStyled(path);
    }
    void setAwaitingImageApproval(bool waiting) override {
        store_.creation_.setAwaitingImageApproval(waiting);
    }

    bool creationGranted() const override { return store_.account_.productAccessGranted(); }
    QCoro::Task<> refreshAccessStatus() override { return store_.refreshAccessStatus(); }
    QString selectedPetId() const override { return store_.companion_.persona().id; }
    void adoptCommittedPet(const OrvikPersona& persona) override { store_.setPersona(persona); }
    void showFilledPet(const QString& personaId) override {
        // The shown pet reloads its frames; another one becomes the selected pet.
        if (store_.companion_.persona().id != personaId) {
            if (const std::optional<OrvikPersona> listed = Personas::findCustom(personaId)) {
                store_.setPersona(*listed);
                return;
            }
        }
        if (store_.pet_) {
            store_.pet_->setPersona(personaId);
        }
    }
    void reloadPetIfShown(const QString& personaId) override {
        if (store_.pet_ && store_.companion_.persona().id == personaId) {
            store_.pet_->setPersona(personaId);
        }
    }

private:
    PetStore& store_;
};

}  // namespace orvik
