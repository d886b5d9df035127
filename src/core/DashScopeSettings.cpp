#include "core/DashScopeSettings.h"

#include "core/KeychainSecret.h"

namespace orvik::DashScopeSettings {

bool hasKey() {
    return KeychainSecret::has(KeychainItems::dashscopeService, KeychainItems::apiKeyAccount);
}

}  // namespace orvik::DashScopeSettings
