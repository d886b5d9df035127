/*
 * Checks how CloudConfig fetches the bootstrap document, completes it with defaults and falls back
 * when the answer is unusable. A good document is cached in the user defaults and becomes the
 * current record; after a failure the cached one is used, and without a cache the built-in record.
 * Fields are judged one by one, so a value of the wrong type does not spoil its neighbours. The
 * last test covers the choice of the pet backdrop, which looks at an environment variable before
 * the server's phrase.
 */
#include "CloudFixture.h"
#include "core/SettingKeys.h"
#include "support/Await.h"
#include "support/TestHttp.h"

using namespace orvik;
using namespace orvik::test;

namespace {

// Sets a flag once the refresh has ended, so that a test can poll for the end. The address is
// taken by value, because the coroutine needs it beyond the call that started it.
QCoro::Task<> refreshThenMark(CloudConfig* config, QString base, bool* done) {
    co_await config->refresh(base, test::http().general);
    *done = true;
}

}  // namespace

TEST_F(CloudTest, EmptyBootstrapGivesTheDefaultsAndIsCached) {
    EXPECT_FALSE(config.current().has_value());
    // A phrase is loaded first so that the second refresh can show that a field missing from the
    // new document does not survive from the old one.
    cloud.bootstrap = QJsonObject{{"petBackdropPhrase", "纯绿色背景"}};
    await(config.refresh(cloud.base(), test::http().general));
    EXPECT_EQ(config.current()->petBackdropPhrase, "纯绿色背景");

    cloud.bootstrap = QJsonObject{};
    await(config.refresh(cloud.base() + "/", test::http().general));
    EXPECT_EQ(cloud.server().last("/api/bootstrap").method, "GET");  // one "/" before api/bootstrap
    ASSERT_TRUE(config.current().has_value());
    CloudBootstrap expected = CloudBootstrap::builtInDefault();
    // An empty document parses as version 1 while the built-in record has 0, so the version tells
    // the two sources apart.
    expected.version = 1;
    EXPECT_EQ(*config.current(), expected);
    EXPECT_EQ(config.current()->auth.tokenUrl, BootstrapAuthConfig::defaultIssuer() + "/token");
    EXPECT_EQ(home.defaults().data(SettingKeys::bootstrapCache.name), QByteArray("{}"));
    EXPECT_FALSE(config.current()->petBackdropPhrase.has_value());
}

TEST_F(CloudTest, BadBootstrapKeepsTheCacheOrFallsBackToTheBuiltInRecord) {
    await(config.refresh(cloud.base(), test::http().general));  // caches "{}"
    // "[1]" is valid JSON but not an object, and is turned down just like text that is not JSON.
    for (const QByteArray& bad : {QByteArray("[1]"), QByteArray("not json")}) {
        cloud.bootstrapBody = bad;
        await(config.refresh(cloud.base(), test::http().general));
        EXPECT_EQ(config.current()->version, 1);  // from the cache
        // The bad answer must not overwrite the cached document, or the next fallback would have
        // nothing usable.
        EXPECT_EQ(home.defaults().data(SettingKeys::bootstrapCache.name), QByteArray("{}"));
    }

    // With the cache gone, the record still in memory does not help: the version falls from 1 to
    // 0.
    home.defaults().remove(SettingKeys::bootstrapCache.name);
    cloud.bootstrapBody.reset();
    cloud.bootstrapStatus = 503;
    await(config.refresh(cloud.base(), test::http().general));
    EXPECT_EQ(*config.current(), CloudBootstrap::builtInDefault());
    EXPECT_EQ(config.current()->version, 0);

    await(config.refresh("http://example.com",
                         test::http().general));  // plain http to another host is never fetched
    EXPECT_EQ(*config.current(), CloudBootstrap::builtInDefault());
}

// The application object owns the configuration; when it goes while the fetch waits (at quit), the answer
// that comes later is dropped instead of being written into the freed object.
TEST_F(CloudTest, RefreshOfADestroyedConfigurationStopsAtTheAnswer) {
    FakeHttpServer::Reply held;
    held.pieces = {FakeHttpServer::Piece::heldBack(R"({"version": 7})")};
    cloud.server().on("GET", "/api/bootstrap", held);
    auto owned = std::make_unique<CloudConfig>();
    bool done = false;
    const QCoro::Task<> running = refreshThenMark(owned.get(), cloud.base(), &done);
    // The object may go once the request has arrived, since the refresh is then surely waiting for
    // the held-back answer.
    ASSERT_TRUE(cloud.server().waitForRequests(1));
    owned.reset();
    cloud.server().proceed();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    // The refresh ran to its end, yet the document with version 7 was not cached.
    EXPECT_FALSE(home.defaults().contains(SettingKeys::bootstrapCache.name));
}

TEST_F(CloudTest, BootstrapFieldsTakeTheirDefaultsOneByOne) {
    // Good values stand beside ones of the wrong type, so each check below shows whether a field
    // was taken or replaced on its own.
    cloud.bootstrap = QJsonObject{
        {"version", 4},
        {"auth", QJsonObject{{"issuer", "https://id.test"}}},
        {"features", QJsonObject{{"cloudImageGen", "yes"}, {"cloudPetSync", 0}, {"accountLogin", 1}}},
        {"quotas", QJsonObject{{"freeConversations", 2.5}, {"freePetGens", 5}}},
        {"notices", QJsonArray{"a", 1}},
        {"models", QJsonObject{{"defaultProvider", "ark"}}},
        {"minAppVersion", 3},
    };
    await(config.refresh(cloud.base(), test::http().general));
    const CloudBootstrap& b = *config.current();
    EXPECT_EQ(b.version, 4);
    EXPECT_EQ(b.auth.issuer, "https://id.test");
    // The document gives just the issuer; both addresses are built by appending to it.
    EXPECT_EQ(b.auth.authorizeUrl, "https://id.test/authorize");
    EXPECT_EQ(b.auth.tokenUrl, "https://id.test/token");
    EXPECT_EQ(b.auth.clientId, "orvikpal");
    EXPECT_EQ(b.auth.redirectUri, BootstrapAuthConfig::defaultRedirectUri());
    EXPECT_EQ(b.auth.scopes, "openid profile email offline_access");
    EXPECT_FALSE(b.cloudImageGen);
    EXPECT_FALSE(b.cloudPetSync);
    EXPECT_TRUE(b.accountLogin);
    // 2.5 is not a whole number, so the default of 10 applies, while the 5 beside it is taken.
    EXPECT_EQ(b.freeConversations, 10);
    EXPECT_EQ(b.freePetGens, 5);
    // One entry that is not a text costs the whole list; "a" is not kept on its own.
    EXPECT_TRUE(b.notices.isEmpty());
    EXPECT_EQ(b.defaultProvider, "ark");
    EXPECT_EQ(b.minAppVersion, "0.2.0");
    EXPECT_EQ(config.authInForce(), b.auth);

    // A present text is taken as it is, even when empty.
    EXPECT_EQ(CloudConfig::parse(R"({"auth":{"issuer":"","tokenUrl":"t"}})")->auth.authorizeUrl,
              "/authorize");
}

// "BLACK" and "Green" decide whatever the phrase says. A value that is not recognised, such as
// "blue" or " green" with its leading blank, leaves the choice to the phrase: none at all means
// green, and a present one gives green when it contains 绿, so an empty one does not.
TEST(PetBackdropConfig, EnvironmentThenServerPhrase) {
    const struct {
        const char* env;     // nullptr: unset
        const char* phrase;  // nullptr: no phrase
        bool green;
    } cases[] = {
        {"BLACK", "绿幕", false},      {"Green", "黑色背景", true}, {"blue", "黑色背景", false},
        {"blue", nullptr, true},       {nullptr, nullptr, true},    {nullptr, "", false},
        {nullptr, "偏绿的背景", true}, {" green", "黑", false},
    };
    for (const auto& c : cases) {
        if (c.env) {
            qputenv("ORVIK_PET_BACKDROP", c.env);
        } else {
            // Clears what an earlier case has set, which would otherwise decide this one.
            qunsetenv("ORVIK_PET_BACKDROP");
        }
        const QJsonObject body =
            c.phrase ? QJsonObject{{"petBackdropPhrase", QString::fromUtf8(c.phrase)}} : QJsonObject{};
        const auto parsed = CloudConfig::parse(QJsonDocument(body).toJson());
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(PetBackdropConfig::isGreen(parsed->petBackdropPhrase), c.green)
            << (c.env ? c.env : "-") << " " << (c.phrase ? c.phrase : "-");
    }
    // The variable belongs to the whole process, so it must not reach tests that run later.
    qunsetenv("ORVIK_PET_BACKDROP");
}
