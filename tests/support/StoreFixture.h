#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <memory>

#include "cloud/AuthSession.h"
#include "cloud/CloudConfig.h"
#include "core/KeychainSecret.h"
#include "core/SettingKeys.h"
#include "platform/Random.h"
#include "platform/SecretBackend.h"
#include "store/PetStore.h"
#include "support/Await.h"
#include "support/FakeClock.h"
#include "support/FakeCloud.h"
#include "support/FakeNotifications.h"
#include "support/RecordingPet.h"
#include "support/TempHome.h"
#include "support/TestHttp.h"
#include "voice/Speaker.h"

namespace orvik::test {

// A store in a private world: temporary home, hand-driven clock, loopback cloud, recorded notifications, an
// in-memory keychain and seeded randomness, plus what the application object hands a store (the cloud
// configuration, the account session, the speaker) and a recording pet on show. Tests derive from it and make
// the store once their settings are in place. Header-only: only the test executables that link the store
// include it.
class StoreFixture : public ::testing::Test {
protected:
    explicit StoreFixture(quint32 seed = 7) {
        SecretBackend::setShared(&secrets);
        Random::seed(seed);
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
    static void settle() { test::settleDeletes(); }

    // A store linked as the application object links one, to `visible` (none: no pet on show). Its loops
    // start on the next turn of the event loop.
    std::unique_ptr<PetStore> linkedStore(VisiblePet* visible) {
        return std::make_unique<PetStore>(StoreLinks{test::http(), cloudConfig, auth(), speaker, visible});
    }
    std::unique_ptr<PetStore> linkedStore() { return linkedStore(&recordingPet); }

    // The fixture's store, linked to `visible`, after the first turn of the event loop that starts its loops.
    PetStore& makeStore(VisiblePet* visible) {
        store = linkedStore(visible);
        settle();
        return *store;
    }
    PetStore& makeStore() { return makeStore(&recordingPet); }

    // The store once its own sync loop has made its first pass (the next one waits on the fake clock).
    PetStore& makeSyncedStore() {
        const int before = cloud.count("/api/sync");
        store = linkedStore();
        EXPECT_TRUE(
            spinUntil([&] { return cloud.count("/api/sync") > before && store->account().connected(); }));
        return *store;
    }

    // Signed in with an access token carrying `claims` that expires in `secondsLeft`, and a refresh token
    // unless `withRefresh` is false.
    void signInWith(const QJsonObject& claims, qint64 secondsLeft = 3600, bool withRefresh = true) {
        // A sign-out removes the items on the keychain's thread: the seed goes in after those removals.
        SecretBackend::callThread().waitForDone();
        KeychainSecret::save(FakeCloud::accessToken(claims, secondsLeft), KeychainItems::authService,
                             KeychainItems::accessTokenAccount);
        if (withRefresh) {
            KeychainSecret::save("refresh-1", KeychainItems::authService, KeychainItems::refreshTokenAccount);
        }
        test::await(auth().refreshFromKeychain());
    }

    // The account session, made on first use so that it reads the keychain the test has filled, and
    // returned once it has.
    AuthSession& auth() {
        if (!auth_) {
            auth_ = std::make_unique<AuthSession>(test::http().general, &cloudConfig);
            test::await(auth_->refreshFromKeychain());
        }
        return *auth_;
    }

    TempHome home;
    FakeClock clock;
    FakeCloud cloud;
    FakeNotifications notifications{true};
    MemorySecretBackend secrets;
    CloudConfig cloudConfig;
    Speaker speaker{test::http().general};
    RecordingPet recordingPet;

private:
    std::unique_ptr<AuthSession> auth_;

protected:
    std::unique_ptr<PetStore> store;
};

}  // namespace orvik::test
