/*
 * Checks how secrets are saved and read through a replaceable backend, and how the speech settings
 * build on that. The fixture puts an in-memory backend in the shared slot for each of its tests,
 * so a test can write through KeychainSecret and look at the raw stored value, or plant a raw
 * value and read it back through KeychainSecret. The two tests outside the fixture concern no
 * secrets: one works on the defaults of a temporary home, the other on a mapping from a resource
 * ID and a speaker to the ID to use.
 */
#include <gtest/gtest.h>

#include "core/DashScopeSettings.h"
#include "core/DoubaoVoiceSettings.h"
#include "core/KeychainSecret.h"
#include "core/SettingKeys.h"
#include "platform/SecretBackend.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

// The member is constructed before the constructor body hands out its address, and the destructor
// body clears the shared slot before the member is destroyed, so the slot is not left pointing at
// a dead backend.
class KeychainSecretTest : public ::testing::Test {
protected:
    KeychainSecretTest() { SecretBackend::setShared(&backend); }
    ~KeychainSecretTest() override { SecretBackend::setShared(nullptr); }
    MemorySecretBackend backend;
};

const QString kService = "svc";
const QString kAccount = "acct";

}  // namespace

TEST_F(KeychainSecretTest, SavesTrimmedAndNeverEmpty) {
    EXPECT_TRUE(KeychainSecret::save("  sk-123\n", kService, kAccount));
    EXPECT_EQ(backend.read(kService, kAccount), "sk-123");
    EXPECT_EQ(KeychainSecret::read(kService, kAccount), "sk-123");
    EXPECT_TRUE(KeychainSecret::has(kService, kAccount));

    // A blank save is refused and leaves the earlier secret in place, so an empty input cannot
    // wipe a key; deleting takes an explicit remove.
    for (const char* blank : {"", "   ", "\n\t "}) {
        EXPECT_FALSE(KeychainSecret::save(blank, kService, kAccount));
        EXPECT_EQ(KeychainSecret::read(kService, kAccount), "sk-123");
    }

    // Saving again under the same service and account replaces the value, so the backend still
    // counts one item.
    EXPECT_TRUE(KeychainSecret::save("sk-456", kService, kAccount));
    EXPECT_EQ(KeychainSecret::read(kService, kAccount), "sk-456");
    EXPECT_EQ(backend.count(), 1);

    EXPECT_TRUE(KeychainSecret::remove(kService, kAccount));
    EXPECT_EQ(KeychainSecret::read(kService, kAccount), std::nullopt);
    EXPECT_TRUE(KeychainSecret::remove(kService, kAccount));  // a missing item is no error
}

TEST_F(KeychainSecretTest, BlankStoredValueReadsAsNone) {
    // Planted directly in the backend because KeychainSecret::save refuses blanks; it shows that
    // reading trims on its own as well.
    ASSERT_TRUE(backend.save(kService, kAccount, " \n "));
    EXPECT_EQ(KeychainSecret::read(kService, kAccount), std::nullopt);
    EXPECT_FALSE(KeychainSecret::has(kService, kAccount));
    ASSERT_TRUE(backend.save(kService, kAccount, "\tkey \r\n"));
    EXPECT_EQ(KeychainSecret::read(kService, kAccount), "key");
}

TEST_F(KeychainSecretTest, UnreachableStoreReadsNoneAndRefusesSaves) {
    KeychainSecret::save("kept", kService, kAccount);
    backend.setUnavailable(true);
    // To a reader an outage looks the same as a missing item. The value read after the outage
    // shows that the refused save changed nothing.
    EXPECT_EQ(KeychainSecret::read(kService, kAccount), std::nullopt);
    EXPECT_FALSE(KeychainSecret::save("new", kService, kAccount));
    backend.setUnavailable(false);
    EXPECT_EQ(KeychainSecret::read(kService, kAccount), "kept");
}

TEST_F(KeychainSecretTest, SpeechKeysAreLookedUpUnderTheirItems) {
    EXPECT_FALSE(DashScopeSettings::hasKey());
    EXPECT_FALSE(DoubaoVoiceSettings::hasKey());
    ASSERT_TRUE(backend.save("ai.orviklabs.orvikbay.dashscope", "api-key", "ds"));
    // The item exists but holds only spaces, so hasKey must report false: it asks for a usable
    // value, not for an item.
    ASSERT_TRUE(backend.save("ai.orviklabs.orvikbay.doubao-voice", "api-key", "  "));
    EXPECT_TRUE(DashScopeSettings::hasKey());
    EXPECT_FALSE(DoubaoVoiceSettings::hasKey());
}

TEST(DoubaoVoiceSettings, OverridesAreTrimmedAndBlankMeansNone) {
    test::TempHome home;
    EXPECT_EQ(DoubaoVoiceSettings::speakerOverride(), std::nullopt);
    DoubaoVoiceSettings::setSpeaker("  zh_male_x  ");
    EXPECT_EQ(home.defaults().string(SettingKeys::doubaoSpeaker.name), "zh_male_x");
    EXPECT_EQ(DoubaoVoiceSettings::speakerOverride(), "zh_male_x");
    DoubaoVoiceSettings::setSpeaker("   ");
    // A blank override is stored as empty text rather than removed, and the reader turns that into
    // no override.
    EXPECT_EQ(home.defaults().string(SettingKeys::doubaoSpeaker.name), "");
    EXPECT_EQ(DoubaoVoiceSettings::speakerOverride(), std::nullopt);

    home.defaults().set(SettingKeys::doubaoResourceID.name, 12);
    // A stored number counts as its text, while a stored boolean counts as no override.
    EXPECT_EQ(DoubaoVoiceSettings::resourceIDOverride(), "12");
    home.defaults().set(SettingKeys::doubaoResourceID.name, true);
    EXPECT_EQ(DoubaoVoiceSettings::resourceIDOverride(), std::nullopt);
    DoubaoVoiceSettings::setResourceID("\tseed-tts-2.0\n");
    EXPECT_EQ(DoubaoVoiceSettings::resourceIDOverride(), "seed-tts-2.0");
}

TEST(DoubaoVoiceSettings, CompatibleResourceID) {
    struct Case {
        const char* resourceID;
        const char* speaker;
        const char* expected;
    };
    // The speaker decides between the two seed IDs: a mars voice turns 2.0 into 1.0 and a uranus
    // voice turns 1.0 into 2.0. A blank ID gives 1.0 even for a uranus voice. Another ID, such as
    // volc.custom or the upper-case spelling, is kept whatever the speaker, apart from trimming.
    const Case cases[] = {
        {"seed-tts-2.0", "zh_female_cancan_mars_bigtts", "seed-tts-1.0"},
        {"seed-tts-1.0", "zh_female_vv_uranus_bigtts", "seed-tts-2.0"},
        {"seed-tts-2.0", "zh_female_vv_uranus_bigtts", "seed-tts-2.0"},
        {"seed-tts-1.0", "zh_female_cancan_mars_bigtts", "seed-tts-1.0"},
        {" seed-tts-2.0 ", " x_mars_bigtts ", "seed-tts-1.0"},
        {"", "zh_female_vv_uranus_bigtts", "seed-tts-1.0"},
        {"   ", "", "seed-tts-1.0"},
        {" volc.custom ", "x_mars_bigtts", "volc.custom"},
        {"SEED-TTS-2.0", "x_mars_bigtts", "SEED-TTS-2.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DoubaoVoiceSettings::compatibleResourceID(c.resourceID, c.speaker), c.expected)
            << c.resourceID << " / " << c.speaker;
    }
}
