#include <gtest/gtest.h>

#include <QAtomicInt>
#include <QThread>

#include "core/KeychainSecret.h"
#include "platform/SecretBackend.h"
#include "store/PetStore.h"
#include "support/Await.h"
#include "support/StoreFixture.h"

using namespace orvik;
using namespace std::chrono_literals;

namespace {

using test::settle;
using test::spinUntil;

// The fixture's in-memory keychain, noting on which thread each read came.
class ThreadNotingSecrets final : public SecretBackend {
public:
    explicit ThreadNotingSecrets(SecretBackend& inner) : inner_(inner) {}

    std::optional<QString> read(const QString& service, const QString& account) override {
        (QThread::currentThread() == qApp->thread() ? onMain : elsewhere).fetchAndAddOrdered(1);
        return inner_.read(service, account);
    }
    bool save(const QString& service, const QString& account, const QString& value) override {
        return inner_.save(service, account, value);
    }
    bool remove(const QString& service, const QString& account) override {
        return inner_.remove(service, account);
    }

    QAtomicInt onMain;
    QAtomicInt elsewhere;

private:
    SecretBackend& inner_;
};

// The store's loops in a private world: a hand-driven clock, a loopback cloud, an in-memory keychain.
class StoreLoops : public test::StoreFixture {
protected:
    StoreLoops() { quietDesktop(); }
    // The store's reads go before the keychain they read from.
    ~StoreLoops() override {
        store.reset();
        settle();
        SecretBackend::setShared(&secrets);
    }
};

}  // namespace

TEST_F(StoreLoops, TheSyncReadsTheKeychainOffTheMainThread) {
    KeychainSecret::save("acc-1", KeychainItems::authService, KeychainItems::accessTokenAccount);
    ThreadNotingSecrets noting(secrets);
    store = linkedStore();  // the account session reads the keychain here, as the application object's does
    SecretBackend::setShared(&noting);
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/sync") == 1 && store->account().connected(); }));
    clock.advance(10s);
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/sync") == 2; }));
    settle();

    EXPECT_EQ(cloud.requests("/api/sync").last().header("authorization"), "Bearer acc-1");
    EXPECT_GE(noting.elsewhere.loadRelaxed(), 2);
    EXPECT_EQ(noting.onMain.loadRelaxed(), 0);
}
