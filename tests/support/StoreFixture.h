#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "core/SettingKeys.h"
#include "desktop/DesktopPetController.h"
#include "platform/Random.h"
#include "platform/SecretBackend.h"
#include "store/PetStore.h"
#include "support/FakeClock.h"
#include "support/FakeCloud.h"
#include "support/FakeNotifications.h"
#include "support/TempHome.h"

namespace orvik::test {

// A store in a private world: temporary home, hand-driven clock, loopback cloud, recorded notifications and
// an in-memory keychain, with seeded randomness and the desktop pet's reaction history cleared. Tests derive
// from it and make the store once their settings are in place. Header-only: only the test executables that
// link the store include it.
class StoreFixture : public ::testing::Test {
protected:
    explicit StoreFixture(quint32 seed = 7) {
        SecretBackend::setShared(&secrets);
        Random::seed(seed);
        DesktopPetController::shared().clearHistory();
    }
    ~StoreFixture() override {
        store.reset();
        settle();
        SecretBackend::setShared(nullptr);
        Random::reset();
    }

    // No voice, no desktop pet at start, and no walks the behaviour director starts on its own: the tests
    // drive the pet themselves.
    static void quietDesktop() {
        SettingKeys::voice.write(false);
        SettingKeys::desktopPet.write(false);
        SettingKeys::behaviorMode.write(QStringLiteral("rest"));
    }

    // Runs what is posted, deferred deletions included.
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The store, after the first turn of the event loop that starts its loops.
    PetStore& makeStore() {
        store = std::make_unique<PetStore>();
        settle();
        return *store;
    }

    TempHome home;
    FakeClock clock;
    FakeCloud cloud;
    FakeNotifications notifications{true};
    MemorySecretBackend secrets;
    std::unique_ptr<PetStore> store;
};

}  // namespace orvik::test
