// The store's side of pet making: its intentions hand the work to the pet maker, which sees the store
// through MakerHost.

#include "jobs/PetMaker.h"
#include "store/PetStore.h"
#include "store/PetStoreMakerHost.h"

namespace orvik {

// Builds the pet maker and forwards the store's pet-making calls to it. makePetMaker has to run
// first, since the other methods here use maker_ without testing it.
void PetStore::makePetMaker() {
    // The host comes before the maker because the maker's links are built from *makerHost_.
    makerHost_ = std::make_unique<MakerHost>(*this);
    maker_ = std::make_unique<PetMaker>(PetMakerLinks{*makerHost_, auth_, cloudConfig_, *api_, http_});
}

void PetStore::generateAnimatedPersona(const QString& name, const QString& style, const QString& personality,
                                       const QString& extra, const QString& sourceImage,
                                       const std::optional<QString>& avatarPath, const QString& outfit,
                                       const QString& actionWishes) {
    maker_->startCreation(
        CreationRequest{name, style, personality, extra, sourceImage, avatarPath, outfit, actionWishes});
}

void PetStore::fillMissingAnimations(const QString& personaId) {
    maker_->startFill(personaId);
}

void PetStore::answerImageApproval(ImageApprovalGate::Verdict verdict) {
    maker_->approvalGate().resolve(verdict);
}

// Not a coroutine itself: the maker's task is handed straight back, with both texts moved into the
// call.
QCoro::Task<Result<RelayStyles>> PetStore::styleSuggestions(QString imageDataUrl, QString hint) {
    return maker_->styleSuggestions(std::move(imageDataUrl), std::move(hint));
}

}  // namespace orvik
