// A locked keyring holds a keychain call for as long as its unlock prompt stays open: whatever the store does
// for the user, the keychain is never called on the main thread, where the windows would freeze behind it.

#include <gtest/gtest.h>

#include <QJsonDocument>

#include "CreationFixture.h"
#include "core/KeychainSecret.h"
#include "pet/PetPackStore.h"
#include "platform/SecretBackend.h"

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;

namespace {

// Signed in with pet-creation access and the relay on, with the user's own keys in the keychain too, so
// every lookup finds something to read.
class KeychainOffTheMainThread : public CreationEndToEnd {
protected:
    KeychainOffTheMainThread() {
        KeychainSecret::save("sk-own", KeychainItems::dashscopeService, KeychainItems::apiKeyAccount);
        KeychainSecret::save("llm-own", KeychainItems::llmService, QStringLiteral("chat-api-key-deepseek"));
    }

    // The calls the main thread made since the watch began.
    QStringList onTheMainThread() {
        SecretBackend::callThread().waitForDone();
        return secrets.mainThreadCalls();
    }
};

}  // namespace

TEST_F(KeychainOffTheMainThread, SyncChatAndTheStartsOfACreationAndAFill) {
    PetStore& s = cloudStore();
    ASSERT_TRUE(spinUntil([&] { return s.account().connected(); }));
    secrets.watchMainThread(true);

    // The periodic sync.
    const int syncs = cloud.count("/api/sync");
    clock.advance(10s);
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/sync") > syncs; }));
    EXPECT_EQ(onTheMainThread(), QStringList()) << "sync";

    // A chat turn, which carries the user's own chat-model key.
    ASSERT_TRUE(s.send(QStringLiteral("在吗")));
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/chat") == 1 && !s.chat().thinking(); }));
    EXPECT_TRUE(cloud.lastBody("/api/chat").value("llm").toObject().contains("apiKey"));
    EXPECT_EQ(cloud.requests("/api/chat").last().header("authorization").startsWith("Bearer "), true);
    EXPECT_EQ(onTheMainThread(), QStringList()) << "chat turn";

    // The start of a creation, up to the question about the picture.
    start();
    ASSERT_TRUE(runUntil([&] { return s.creation().awaitingImageApproval(); }));
    EXPECT_EQ(onTheMainThread(), QStringList()) << "creation";

    // The start of a fill, up to the animator; it replaces the creation that waits.
    const QString id = QStringLiteral("custom-fill");
    home.write(".orvik/pets/" + id + "/styled.png", character);
    ASSERT_TRUE(
        PetPackStore::save(*PetPack::decode(QJsonDocument(packProposal({"idle", "wave"})).toJson()), id));
    writeFrameSet(home, id, "idle", 8);
    auto script = std::make_shared<ScriptedAnimator>();
    script->home = &home;
    script->hold = std::chrono::hours(1);
    s.petMaker().setAnimator(scripted(script));
    s.fillMissingAnimations(id);
    ASSERT_TRUE(runUntil([&] { return script->calls.size() == 1; }));
    EXPECT_TRUE(script->calls.first().relay);
    EXPECT_EQ(onTheMainThread(), QStringList()) << "fill";
    EXPECT_GT(secrets.watchedCalls(), 0) << "the watch saw nothing at all";
}
