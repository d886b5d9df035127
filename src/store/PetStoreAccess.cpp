/*
 * Writes three account fields in turn, each emitting its own change signal, so views see new
 * labels before the access flag.
 */
#include "store/PetStore.h"

namespace orvik {

void PetStore::adoptAccessStatus(const QString& chatLabel, const QString& imageLabel, bool productAccess) {
    account_.setChatAccessLabel(chatLabel);
    account_.setImageAccessLabel(imageLabel);
    account_.setProductAccessGranted(productAccess);
}

}  // namespace orvik
