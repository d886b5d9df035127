/*
 * Checks how the stored provider choice, model, base address and keychain key combine into the
 * JSON object that describes the chat model in a request. Each step changes the temporary defaults
 * or the in-memory keychain and then reads the result back through LLMSettings, so later steps
 * build on what earlier ones stored. The other tests cover settings kept under a single
 * provider-independent name: reading a model or building a payload moves them to the chosen
 * provider's own entries. A move never replaces a value already there, and it keeps the old key
 * while the new one cannot be saved.
 */
#include "CloudFixture.h"
#include "cloud/LLMSettings.h"
#include "core/SettingKeys.h"

using namespace orvik;
using namespace orvik::test;

namespace {

// The account name is "chat-api-key-" plus the provider's stored id, so "ark" gives
// "chat-api-key-ark". It must match the name LLMSettings reads, or the payload goes out without
// its key.
void storeKey(const QString& provider, const QString& key) {
    KeychainSecret::save(key, KeychainItems::llmService, "chat-api-key-" + provider);
}

}  // namespace

TEST_F(CloudTest, LLMPayloadFollowsTheChoiceAndTheKey) {
    EXPECT_FALSE(LLMSettings::requestPayload().has_value());  // fresh install

    // A key alone is enough for a payload: with no provider chosen, DeepSeek and its default model
    // fill the gaps.
    storeKey("deepseek", "sk-d");
    EXPECT_EQ(LLMSettings::requestPayload(),
              (QJsonObject{{"provider", "deepseek"},
                           {"model", "deepseek-chat"},
                           {"baseURL", LLMProviders::defaultBaseURL(LLMProvider::deepSeek)},
                           {"apiKey", "sk-d"}}));

    // An explicit choice is enough too. Without a key the "apiKey" member is left out rather than
    // sent empty.
    LLMSettings::setProvider(LLMProvider::ark);
    EXPECT_EQ(LLMSettings::requestPayload(),
              (QJsonObject{{"provider", "ark"},
                           {"model", "doubao-seed-1-6-flash-250715"},
                           {"baseURL", LLMProviders::defaultBaseURL(LLMProvider::ark)}}));
    EXPECT_TRUE(LLMProviders::defaultBaseURL(LLMProvider::ark).endsWith("/api/v3"));

    // The custom provider is stricter than ark: choice, model and address together still give
    // nothing until it has a key.
    LLMSettings::setProvider(LLMProvider::custom);
    LLMSettings::setModel(" gpt-x \n", LLMProvider::custom);
    LLMSettings::setBaseURL("https://llm.test/v1", LLMProvider::custom);
    EXPECT_FALSE(LLMSettings::requestPayload().has_value());  // no key: no partial object
    storeKey("custom", "sk-c");
    // The id differs by place: the key is filed under "custom" but the provider goes out as
    // "openai". The model was trimmed from " gpt-x \n" to "gpt-x".
    EXPECT_EQ(LLMSettings::requestPayload(), (QJsonObject{{"provider", "openai"},
                                                          {"model", "gpt-x"},
                                                          {"baseURL", "https://llm.test/v1"},
                                                          {"apiKey", "sk-c"}}));

    // A model of blanks counts as unset, so the provider's default comes back instead of an empty
    // name.
    LLMSettings::setModel("   ", LLMProvider::ark);
    EXPECT_EQ(LLMSettings::model(LLMProvider::ark), "doubao-seed-1-6-flash-250715");

    home.defaults().set(SettingKeys::llmProvider.name, "mystery");  // unknown: DeepSeek, but still a choice
    EXPECT_EQ(LLMSettings::provider(), LLMProvider::deepSeek);
    // With the key from the first step gone, only the unrecognised stored name is left to justify
    // a payload, which shows that it still counts as a choice.
    KeychainSecret::remove(KeychainItems::llmService, "chat-api-key-deepseek");
    EXPECT_EQ(LLMSettings::requestPayload()->value("provider").toString(), "deepseek");
    EXPECT_FALSE(LLMSettings::requestPayload()->contains("apiKey"));
}

TEST_F(CloudTest, LegacySettingsMoveToTheStoredProvider) {
    home.defaults().set(SettingKeys::llmProvider.name, "ark");
    home.defaults().set(SettingKeys::llmLegacyModel.name, "legacy-model");
    home.defaults().set(SettingKeys::llmLegacyBaseURL.name, 42);  // not text: moves as its text form
    // Reading a model triggers the move, and its target is the stored provider, ark, not the one
    // asked about. DeepSeek therefore keeps its default.
    EXPECT_EQ(LLMSettings::model(LLMProvider::deepSeek), "deepseek-chat");  // asked for another provider
    EXPECT_EQ(home.defaults().string(SettingKeys::llmModel("ark").name), "legacy-model");
    EXPECT_EQ(home.defaults().string(SettingKeys::llmBaseURL("ark").name), "42");
    EXPECT_FALSE(home.defaults().contains(SettingKeys::llmLegacyModel.name));
    EXPECT_FALSE(home.defaults().contains(SettingKeys::llmLegacyBaseURL.name));

    home.defaults().set(SettingKeys::llmLegacyModel.name,
                        "older");  // the target already holds a value: dropped
    EXPECT_EQ(LLMSettings::model(LLMProvider::ark), "legacy-model");
    EXPECT_FALSE(home.defaults().contains(SettingKeys::llmLegacyModel.name));

    // Both keys exist here: the provider's own key wins and the old entry is deleted, so it cannot
    // come back later.
    KeychainSecret::save("sk-legacy", KeychainItems::llmService, KeychainItems::llmLegacyAccount);
    storeKey("ark", "sk-ark");
    LLMSettings::migrateLegacyKeyIfNeeded();
    EXPECT_FALSE(KeychainSecret::has(KeychainItems::llmService, KeychainItems::llmLegacyAccount));
    EXPECT_EQ(KeychainSecret::read(KeychainItems::llmService, "chat-api-key-ark"), "sk-ark");

    // With the target empty, building the payload performs the move itself; no separate migration
    // call is needed.
    KeychainSecret::save("sk-legacy", KeychainItems::llmService, KeychainItems::llmLegacyAccount);
    KeychainSecret::remove(KeychainItems::llmService, "chat-api-key-ark");
    EXPECT_EQ(LLMSettings::requestPayload()->value("apiKey").toString(), "sk-legacy");
    EXPECT_FALSE(KeychainSecret::has(KeychainItems::llmService, KeychainItems::llmLegacyAccount));
}

TEST_F(CloudTest, ALegacyKeyThatCannotBeMovedIsKept) {
    SettingKeys::llmProvider.write(QStringLiteral("ark"));
    KeychainSecret::save("sk-legacy", KeychainItems::llmService, KeychainItems::llmLegacyAccount);
    // The old key may be deleted only once the new entry is saved. Deleting first would lose the
    // user's only copy when the keychain refuses.
    keychain.setRefusesSaves(true);
    LLMSettings::migrateLegacyKeyIfNeeded();
    EXPECT_EQ(KeychainSecret::read(KeychainItems::llmService, KeychainItems::llmLegacyAccount), "sk-legacy");
    EXPECT_FALSE(KeychainSecret::has(KeychainItems::llmService, "chat-api-key-ark"));

    // The refused attempt leaves nothing behind that blocks another, so a later call completes the
    // move.
    keychain.setRefusesSaves(false);
    LLMSettings::migrateLegacyKeyIfNeeded();
    EXPECT_EQ(KeychainSecret::read(KeychainItems::llmService, "chat-api-key-ark"), "sk-legacy");
    EXPECT_FALSE(KeychainSecret::has(KeychainItems::llmService, KeychainItems::llmLegacyAccount));
}
