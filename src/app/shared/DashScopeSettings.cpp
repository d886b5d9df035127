/*
 * Tells whether the keychain has an API key stored for DashScope.
 */
#include "app/shared/DashScopeSettings.h"

#include "app/shared/KeychainSecret.h"

namespace orvik::DashScopeSettings {

bool hasKey() {
    return KeychainSecret::has(KeychainItems::dashscopeService, KeychainItems::apiKeyAccount);
}

}  // namespace orvik::DashScopeSettings
