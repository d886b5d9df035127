// Filling a custom pet's missing animations. The fill job is not part of this build yet: the request is
// answered in the job's own error field, where the persona bar shows a refusal.

#include "store/PetStore.h"

namespace orvik {

void PetStore::fillMissingAnimations(const QString& /*personaId*/) {
    if (creation_.genProgress()) {
        return;  // a running job is left alone
    }
    creation_.setGenError(QStringLiteral("补全动画暂未开放，请等待后续版本。"));
}

}  // namespace orvik
