#include "CloudFixture.h"
#include "core/SettingKeys.h"
#include "support/Await.h"

using namespace orvik;
using namespace orvik::test;

TEST_F(CloudTest, EmptyBootstrapGivesTheDefaultsAndIsCached) {
    EXPECT_FALSE(CloudConfig::current().has_value());
    cloud.bootstrap = QJsonObject{{"petBackdropPhrase", "纯绿色背景"}};
    await(CloudConfig::refresh(cloud.base()));
    ASSERT_TRUE(PetBackdropConfig::serverPhrase().has_value());

    cloud.bootstrap = QJsonObject{};
    await(CloudConfig::refresh(cloud.base() + "/"));
    EXPECT_EQ(cloud.server().last("/api/bootstrap").method, "GET");  // one "/" before api/bootstrap
    ASSERT_TRUE(CloudConfig::current().has_value());
    CloudBootstrap expected = CloudBootstrap::builtInDefault();
    expected.version = 1;
    EXPECT_EQ(*CloudConfig::current(), expected);
    EXPECT_EQ(CloudConfig::current()->auth.tokenUrl, BootstrapAuthConfig::defaultIssuer() + "/token");
    EXPECT_EQ(home.defaults().data(SettingKeys::bootstrapCache.name), QByteArray("{}"));
    EXPECT_FALSE(PetBackdropConfig::serverPhrase().has_value());
}

TEST_F(CloudTest, BadBootstrapKeepsTheCacheOrFallsBackToTheBuiltInRecord) {
    await(CloudConfig::refresh(cloud.base()));  // caches "{}"
    for (const QByteArray& bad : {QByteArray("[1]"), QByteArray("not json")}) {
        cloud.bootstrapBody = bad;
        await(CloudConfig::refresh(cloud.base()));
        EXPECT_EQ(CloudConfig::current()->version, 1);  // from the cache
        EXPECT_EQ(home.defaults().data(SettingKeys::bootstrapCache.name), QByteArray("{}"));
    }

    home.defaults().remove(SettingKeys::bootstrapCache.name);
    cloud.bootstrapBody.reset();
    cloud.bootstrapStatus = 503;
    await(CloudConfig::refresh(cloud.base()));
    EXPECT_EQ(*CloudConfig::current(), CloudBootstrap::builtInDefault());
    EXPECT_EQ(CloudConfig::current()->version, 0);

    await(CloudConfig::refresh("http://example.com"));  // plain http to another host is never fetched
    EXPECT_EQ(*CloudConfig::current(), CloudBootstrap::builtInDefault());
}

TEST_F(CloudTest, BootstrapFieldsTakeTheirDefaultsOneByOne) {
    cloud.bootstrap = QJsonObject{
        {"version", 4},
        {"auth", QJsonObject{{"issuer", "https://id.test"}}},
        {"features", QJsonObject{{"cloudImageGen", "yes"}, {"cloudPetSync", 0}, {"accountLogin", 1}}},
        {"quotas", QJsonObject{{"freeConversations", 2.5}, {"freePetGens", 5}}},
        {"notices", QJsonArray{"a", 1}},
        {"models", QJsonObject{{"defaultProvider", "ark"}}},
        {"minAppVersion", 3},
    };
    await(CloudConfig::refresh(cloud.base()));
    const CloudBootstrap& b = *CloudConfig::current();
    EXPECT_EQ(b.version, 4);
    EXPECT_EQ(b.auth.issuer, "https://id.test");
    EXPECT_EQ(b.auth.authorizeUrl, "https://id.test/authorize");
    EXPECT_EQ(b.auth.tokenUrl, "https://id.test/token");
    EXPECT_EQ(b.auth.clientId, "orvikpal");
    EXPECT_EQ(b.auth.redirectUri, BootstrapAuthConfig::defaultRedirectUri());
    EXPECT_EQ(b.auth.scopes, "openid profile email offline_access");
    EXPECT_FALSE(b.cloudImageGen);
    EXPECT_FALSE(b.cloudPetSync);
    EXPECT_TRUE(b.accountLogin);
    EXPECT_EQ(b.freeConversations, 10);
    EXPECT_EQ(b.freePetGens, 5);
    EXPECT_TRUE(b.notices.isEmpty());
    EXPECT_EQ(b.defaultProvider, "ark");
    EXPECT_EQ(b.minAppVersion, "0.2.0");
    EXPECT_EQ(CloudConfig::authInForce(), b.auth);

    // A present text is taken as it is, even when empty.
    EXPECT_EQ(CloudConfig::parse(R"({"auth":{"issuer":"","tokenUrl":"t"}})")->auth.authorizeUrl,
              "/authorize");
}

TEST(PetBackdropConfig, EnvironmentThenServerPhrase) {
    CloudConfig::resetForTesting();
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
            qunsetenv("ORVIK_PET_BACKDROP");
        }
        const QJsonObject body =
            c.phrase ? QJsonObject{{"petBackdropPhrase", QString::fromUtf8(c.phrase)}} : QJsonObject{};
        ASSERT_TRUE(CloudConfig::parse(QJsonDocument(body).toJson()).has_value());
        EXPECT_EQ(PetBackdropConfig::isGreen(), c.green)
            << (c.env ? c.env : "-") << " " << (c.phrase ? c.phrase : "-");
    }
    qunsetenv("ORVIK_PET_BACKDROP");
    CloudConfig::resetForTesting();
}
