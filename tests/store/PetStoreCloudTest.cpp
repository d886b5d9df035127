/*
 * Drives the store's cloud coroutines to their end and compares two sides: the requests the fake
 * server recorded, and what the store then shows as user id, labels and messages. Most tests set
 * the server's answers first, sign in, make the store and clear the recorded requests before the
 * call under test, since the answers must be in place when the call asks for them and making a
 * store can cause requests of its own. Sign-ins travel through the keychain and the account
 * session that the fixture shares with the store. The quota test at the end stands apart and feeds
 * JSON straight to a static parser.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>

#include "cloud/AuthSession.h"
#include "cloud/CloudConfig.h"
#include "cloud/OrvikAPI.h"
#include "core/KeychainSecret.h"
#include "store/PetStore.h"
#include "support/Await.h"
#include "support/ScopedEnv.h"
#include "support/StoreFixture.h"

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;

namespace {

// A store against the fake cloud with an in-memory keychain; the account session follows that keychain.
class StoreCloudTest : public StoreFixture {
protected:
    // The bootstrap answer names the fake itself as token issuer, so that the refresh in the
    // start-up test arrives at the same server as /oauth/token and shows up in paths().
    StoreCloudTest() { cloud.bootstrap = QJsonObject{{"auth", QJsonObject{{"issuer", cloud.issuer()}}}}; }
    ~StoreCloudTest() override {
        // The store goes before the logout, so the sign-out happens with no store left to react to
        // it.
        store.reset();
        auth().logout();
    }

    // Hides the fixture's function of the same name: a plain makeStore() in these tests gives the
    // synced store.
    PetStore& makeStore() { return makeSyncedStore(); }
    void signIn(const QJsonObject& claims, qint64 secondsLeft = 3600) { signInWith(claims, secondsLeft); }
    // The paths the fake cloud saw, in order, without the store's own loop syncs before the start-up task.
    QStringList paths() {
        QStringList out;
        // Repeated paths are kept, so a comparison with a list fails on an extra request as well
        // as on a missing or reordered one.
        for (const auto& r : cloud.server().requests()) {
            out << r.path;
        }
        return out;
    }
};

// Gives onAuthChanged a bool result to fit Pending<bool>, which lets a test look at the store
// while the task is still under way. The store is held by reference and must outlive the task.
QCoro::Task<bool> authChanged(PetStore& store) {
    co_await store.onAuthChanged();
    co_return true;
}

}  // namespace

TEST_F(StoreCloudTest, StartUpSignedInRunsTheCloudStepsInOrder) {
    signIn({{"sub", "user-1"}, {"ol_access", "granted"}}, 60);  // due for a refresh
    PetStore& s = makeStore();
    // Read before the start-up: without the later comparison with this id, a client that had the
    // account's id from the beginning would pass too.
    const QString anonymous = s.api().userId();
    cloud.server().clearRequests();
    EXPECT_FALSE(s.account().cloudReady());

    await(s.bootstrapCloud());

    // The order matters: the bootstrap answer brings the issuer the refresh needs, and the refresh
    // precedes the sync, whose Authorization header is checked below.
    EXPECT_EQ(paths(), QStringList({"/api/bootstrap", "/oauth/token", "/api/sync", "/api/chat/history",
                                    "/api/pet/cloud/put"}));
    EXPECT_TRUE(s.account().cloudReady());
    EXPECT_EQ(s.api().userId(), "auth:user-1");
    EXPECT_NE(anonymous, "auth:user-1");
    EXPECT_EQ(cloud.lastBody("/api/sync").value("userId"), "auth:user-1");
    // The client carries the account session's token: the session is its token source.
    EXPECT_EQ(s.api().tokenSource(), &auth());
    // The expected token is read from the keychain after the run instead of being remembered from
    // signIn, because the refresh in between may have replaced it.
    EXPECT_EQ(cloud.server().last("/api/sync").header("Authorization"),
              "Bearer " + KeychainSecret::read(KeychainItems::authService, KeychainItems::accessTokenAccount)
                              .value_or(QString())
                              .toUtf8());

    const QJsonObject pet = cloud.lastBody("/api/pet/cloud/put").value("pet").toObject();
    EXPECT_EQ(pet.value("personaId"), s.companion().persona().id);
    EXPECT_EQ(pet.value("name"), s.companion().persona().name);
    // profileJson is a string that itself holds JSON, hence the second parse. The comparison
    // covers the whole object, so a further key beside id and name would fail.
    const QJsonObject profile =
        QJsonDocument::fromJson(pet.value("profileJson").toString().toUtf8()).object();
    EXPECT_EQ(profile,
              QJsonObject({{"id", s.companion().persona().id}, {"name", s.companion().persona().name}}));
}

TEST_F(StoreCloudTest, StartUpFollowsTheConfigurationAndTheAccount) {
    cloud.history = QJsonArray{QJsonObject{{"role", "user"}, {"text", "在吗"}},
                               QJsonObject{{"role", "assistant"}, {"text", "在"}}};
    // Signed out: anonymous, history over the cloud session, nothing uploaded.
    {
        // The block keeps this reference from being used after makeStore below has set up a second
        // store.
        PetStore& s = makeStore();
        const QString anonymous = s.api().userId();
        await(s.bootstrapCloud());
        EXPECT_EQ(s.api().userId(), anonymous);
        EXPECT_TRUE(s.account().cloudReady());
        EXPECT_EQ(cloud.count("/oauth/token"), 0);
        EXPECT_EQ(cloud.count("/api/pet/cloud/put"), 0);
        ASSERT_EQ(s.chat().messages().size(), 2);
        EXPECT_EQ(s.chat().messages()[0].role, ChatMessage::Role::user);
        EXPECT_EQ(s.chat().messages()[1].role, ChatMessage::Role::pet);
        EXPECT_EQ(s.chat().messages()[1].text, "在");
    }
    // Signed in, but the configuration switches history and pet sync off: neither runs at start...
    cloudConfig = CloudConfig();
    // Inserted beside the auth entry from the constructor, which stays in the answer.
    cloud.bootstrap.insert("features", QJsonObject{{"cloudChatHistory", false}, {"cloudPetSync", false}});
    signIn({{"sub", "user-2"}});
    // The signed-out half has already fetched the history once; the counts below must start from
    // zero.
    cloud.server().clearRequests();
    PetStore& s = makeStore();
    await(s.bootstrapCloud());
    EXPECT_EQ(cloud.count("/api/chat/history"), 0);
    EXPECT_EQ(cloud.count("/api/pet/cloud/put"), 0);
    EXPECT_EQ(s.api().userId(), "auth:user-2");
    // ...while a sign-in change pulls and uploads all the same.
    await(s.onAuthChanged());
    EXPECT_EQ(cloud.count("/api/chat/history"), 1);
    EXPECT_EQ(cloud.count("/api/pet/cloud/put"), 1);
}

TEST_F(StoreCloudTest, SignInChangesMoveTheClientToTheAccount) {
    ScopedEnv userId("ORVIKPAL_USER_ID", QByteArray("  tester  "));
    signIn({{"sub", "user-3"}});
    PetStore& s = makeStore();
    await(s.bootstrapCloud());
    ASSERT_TRUE(s.api().token().has_value());
    // A copy, as the client drops its own token when the account changes.
    const QString oldSession = *s.api().token();

    auth().logout();
    cloud.server().clearRequests();
    // A QCoro task runs at once up to its first suspension. The checks before wait() therefore see
    // what the store does before a request has even reached the server.
    Pending<bool> changed(authChanged(s));
    // At once: the anonymous id from the environment, no access token, no session token.
    EXPECT_EQ(s.api().userId(), "tester");
    EXPECT_FALSE(s.api().accessToken().has_value());
    EXPECT_EQ(cloud.server().requests().size(), 0);
    changed.wait();
    EXPECT_EQ(paths(), QStringList({"/api/sync", "/api/chat/history"}));
    // A sync body without a token asks for a fresh session; sending the old one would tie the
    // anonymous user to the account's session.
    EXPECT_FALSE(cloud.lastBody("/api/sync").contains("token"));  // a new cloud session
    EXPECT_NE(s.api().token(), oldSession);

    // An account whose token names no subject leaves the anonymous id in place. Seeded after the sign-out's
    // removals on the keychain's thread.
    SecretBackend::callThread().waitForDone();
    KeychainSecret::save(FakeCloud::makeJwt({{"email", "x@example.com"}}), KeychainItems::authService,
                         KeychainItems::accessTokenAccount);
    // The token was put into the keychain behind the session's back, so the session has to read it
    // again before the store is told.
    test::await(auth().refreshFromKeychain());
    await(s.onAuthChanged());
    EXPECT_EQ(s.api().userId(), "tester");
    EXPECT_EQ(cloud.count("/api/pet/cloud/put"), 1);  // signed in all the same
}

TEST_F(StoreCloudTest, AccessStatusFollowsTheAccountAndTheAnswer) {
    PetStore& s = makeStore();
    cloud.server().clearRequests();
    await(s.refreshAccessStatus());
    EXPECT_FALSE(s.account().productAccessGranted());
    EXPECT_EQ(s.account().chatAccessLabel(), "请先登录");
    EXPECT_EQ(s.account().imageAccessLabel(), "请先登录");
    EXPECT_TRUE(cloud.server().requests().isEmpty());

    const QJsonObject chatOnly{{"chat", QJsonObject{{"status", "pending"}}}};
    // Each row pairs the token's claim with the server's answer. A granted claim outweighs
    // allowed=false, and allowed counts only as a JSON boolean, so the text "true" grants nothing.
    // A label is shown before a status; where neither is a text, as with the label 3, the dash
    // appears.
    const struct {
        const char* name;
        std::optional<QString> claim;
        QJsonObject answer;
        bool granted;
        QString chat;
        QString image;
    } cases[] = {
        {"claim granted, answer denies", "granted", {{"allowed", false}}, true, "—", "—"},
        {"answer allows", std::nullopt, {{"allowed", true}}, true, "—", "—"},
        {"allowed as text", std::nullopt, {{"allowed", "true"}}, false, "—", "—"},
        {"status only", std::nullopt, {{"entitlements", chatOnly}}, false, "pending", "—"},
        {"label over status",
         std::nullopt,
         {{"entitlements", QJsonObject{{"chat", QJsonObject{{"label", "已开通"}, {"status", "approved"}}},
                                       {"image_gen", QJsonObject{{"status", "none"}}}}}},
         false,
         "已开通",
         "none"},
        {"empty and mistyped objects",
         std::nullopt,
         {{"entitlements", QJsonObject{{"chat", QJsonObject{}}, {"image_gen", QJsonObject{{"label", 3}}}}}},
         false,
         "—",
         "—"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject claims{{"sub", "u"}};
        // Without a claim the key is left out of the token altogether, which is not the same as an
        // empty text.
        if (c.claim) {
            claims.insert("ol_access", *c.claim);
        }
        signIn(claims);
        cloud.entitlements = c.answer;
        // A new store per row, so that no label or grant of the row before can pass for this
        // one's.
        store.reset();
        PetStore& fresh = makeStore();
        await(fresh.refreshAccessStatus());
        EXPECT_EQ(fresh.account().productAccessGranted(), c.granted);
        EXPECT_EQ(fresh.account().chatAccessLabel(), c.chat);
        EXPECT_EQ(fresh.account().imageAccessLabel(), c.image);
    }
}

TEST_F(StoreCloudTest, UnreadableEntitlementsKeepTheLabelsOfAnAccountWithAccess) {
    cloud.entitlements =
        QJsonObject{{"entitlements", QJsonObject{{"chat", QJsonObject{{"status", "granted"}}}}}};
    signIn({{"sub", "u"}, {"ol_access", "granted"}});
    PetStore& s = makeStore();
    await(s.refreshAccessStatus());
    EXPECT_EQ(s.account().chatAccessLabel(), "granted");
    cloud.refuseNext("/api/entitlements", 500, {{"error", "down"}});
    await(s.refreshAccessStatus());
    EXPECT_EQ(s.account().chatAccessLabel(), "granted");
    EXPECT_TRUE(s.account().productAccessGranted());

    // The same store still shows "granted" from above. Without the access claim that label must be
    // replaced, where before it had to survive the same refusal.
    signIn({{"sub", "u"}});
    cloud.refuseNext("/api/entitlements", 500, {{"error", "down"}});
    await(s.refreshAccessStatus());
    EXPECT_FALSE(s.account().productAccessGranted());
    EXPECT_EQ(s.account().chatAccessLabel(), "无法读取");
    EXPECT_EQ(s.account().imageAccessLabel(), "无法读取");
}

TEST_F(StoreCloudTest, EntitlementCallsSyncFirstAndStopWhenItFails) {
    signIn({{"sub", "u"}});
    PetStore& s = makeStore();
    cloud.server().clearRequests();
    const auto requested = await(s.requestEntitlement("image_gen"));
    ASSERT_TRUE(requested.has_value());
    EXPECT_EQ(paths(), QStringList({"/api/sync", "/api/entitlements/request"}));
    const QJsonObject body = cloud.lastBody("/api/entitlements/request");
    EXPECT_EQ(body.value("capability"), "image_gen");
    EXPECT_FALSE(body.contains("note"));
    // The session is the one the sync just handed out, which is why the sync has to come first.
    EXPECT_EQ(body.value("token"), cloud.sessions.last());

    cloud.server().clearRequests();
    // Two refusals are queued, so a second attempt at the sync would fail as well.
    cloud.refuseNext("/api/sync", 500, {{"error", "down"}}, 2);
    const auto fetched = await(s.fetchEntitlements());
    EXPECT_FALSE(fetched.has_value());
    EXPECT_EQ(cloud.count("/api/entitlements"), 0);
}

TEST(StoreQuota, QuotaFromDictReadsNumbersAndStrictTexts) {
    // Both ways to no quota: no object at all, and an object that lacks interactionsRemaining.
    EXPECT_FALSE(PetStore::quotaFromDict(std::nullopt));
    EXPECT_FALSE(PetStore::quotaFromDict(QJsonObject{{"conversationsRemaining", 5}}));

    const auto q = PetStore::quotaFromDict(
        QJsonObject{{"conversationsRemaining", "12"}, {"interactionsRemaining", 3.9}});
    ASSERT_TRUE(q);
    EXPECT_EQ(q->conversationsRemaining, 12);
    EXPECT_EQ(q->interactionsRemaining, 3);
    // Fields the JSON did not name keep their defaults, which the comparison of whole objects
    // checks.
    Quota expected;
    expected.conversationsRemaining = 12;
    expected.interactionsRemaining = 3;
    EXPECT_EQ(*q, expected);

    // Texts must be an optional sign and digits from end to end: "+7" gives 7, while " 12" and
    // "12a" give nothing. Numbers are cut towards zero, 2.9 to 2 and -0.5 to 0. Whatever does not
    // fit a qint64 is dropped and not clamped: the text ending in 807 is the largest value, and
    // the one ending in 808 yields no count.
    const struct {
        QJsonValue value;
        std::optional<qint64> count;
    } cases[] = {{"+7", 7},
                 {"-3", -3},
                 {" 12", std::nullopt},
                 {"12a", std::nullopt},
                 {"+", std::nullopt},
                 {"", std::nullopt},
                 {1e300, std::nullopt},
                 {2.9, 2},
                 {-0.5, 0},
                 {true, std::nullopt},
                 {QJsonValue::Null, std::nullopt},
                 {"9223372036854775807", std::numeric_limits<qint64>::max()},
                 {"9223372036854775808", std::nullopt}};
    for (const auto& c : cases) {
        // The two required counts are present, so a bad petGenLimit can only empty its own field;
        // the quota as a whole must still come back.
        const auto r = PetStore::quotaFromDict(QJsonObject{
            {"conversationsRemaining", 1}, {"interactionsRemaining", 1}, {"petGenLimit", c.value}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->petGenLimit, c.count)
            << QJsonDocument(QJsonObject{{"v", c.value}}).toJson().toStdString();
    }
}
