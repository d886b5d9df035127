/*
 * Passes the verdict to the creation state's approval gate; the store keeps no waiting slot
 * itself.
 */
#include "store/PetStore.h"

namespace orvik {

void PetStore::answerImageApproval(ImageApprovalGate::Verdict verdict) {
    creation_.approvalGate().resolve(verdict);
}

}  // namespace orvik
