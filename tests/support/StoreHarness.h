#pragma once

#include <memory>

#include "cloud/AuthSession.h"
#include "cloud/CloudConfig.h"
#include "store/PetStore.h"
#include "support/RecordingPet.h"
#include "voice/Speaker.h"

namespace orvik::test {

// What the application object hands a store, made for one test: the cloud configuration, the account session
// (made on first use, so it reads the keychain the test installed), the speaker and a recording pet.
class StoreHarness {
public:
    // A store linked to `visible`, by default the recording pet.
    std::unique_ptr<PetStore> make(VisiblePet* visible) {
        return std::make_unique<PetStore>(StoreLinks{cloudConfig, auth(), speaker, visible});
    }
    std::unique_ptr<PetStore> make() { return make(&pet); }

    AuthSession& auth() {
        if (!auth_) {
            auth_ = std::make_unique<AuthSession>(&cloudConfig);
        }
        return *auth_;
    }

    CloudConfig cloudConfig;
    Speaker speaker;
    RecordingPet pet;

private:
    std::unique_ptr<AuthSession> auth_;
};

}  // namespace orvik::test
