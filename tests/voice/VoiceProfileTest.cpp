/*
 * Checks how a pet's voice profile is found, decoded and changed. Loading tries the pet's own file
 * under the home directory, then the profile in the resources, then the built-in defaults, and a
 * file that is no JSON object counts as absent. Within an object, each field is judged alone. An
 * AI pick rewrites the pet's own file and leaves the resources out of it. The remaining tests
 * cover the list of AI voices and the filter for Chinese system voices.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include "platform/Files.h"
#include "support/RecordingSystemVoice.h"
#include "support/TempHome.h"
#include "voice/VoiceProfile.h"
#include "voice/VoiceProfileStore.h"

using namespace orvik;

namespace {

// A stand-in for the application's resources: a folder laid out like them.
struct Bundle {
    explicit Bundle(test::TempHome& home) : root(home.file("bundle")) {}
    // Returns void because ASSERT_TRUE needs it. A failed write ends only this helper, while the
    // calling test goes on.
    void put(const QString& id, const QByteArray& bytes) const {
        ASSERT_TRUE(writeFileAtomic(root + "/pets/" + id + "/voice.json", bytes));
    }
    QString root;
};

// Differs from the defaults in its provider (system, not qwenTTS), so a test can tell which source
// a loaded profile came from.
VoiceProfile shipped() {
    VoiceProfile p;
    p.provider = VoiceProvider::system;
    p.aiVoice = "Serena";
    return p;
}

}  // namespace

TEST(VoiceProfileStore, LenientFieldByFieldDecoding) {
    struct Case {
        const char* name;
        const char* json;
        VoiceProfile expected;
    };
    VoiceProfile doubao;
    doubao.provider = VoiceProvider::doubao;
    VoiceProfile ethan;
    ethan.aiVoice = "Ethan";
    VoiceProfile pitchOnly;
    pitchOnly.pitch = 1.2;
    VoiceProfile full;
    full.provider = VoiceProvider::cosyClone;
    full.aiVoice = "Dylan";
    full.styleInstruction = "";
    full.voiceId = "zh-voice";
    full.rate = 0.7;
    full.pitch = 0.9;
    full.clonedVoiceId = "cosy-1";
    full.clonedLabel = "我的声音";

    // A field of the wrong type falls back to its default without spoiling its neighbours: a rate
    // of "fast" is dropped while "Ethan" stays. Provider names are case-sensitive, so "Doubao" is
    // unknown. Even {} is a usable file: it must give the defaults, not the shipped profile.
    const Case cases[] = {
        {"only provider", R"({"provider":"doubao"})", doubao},
        {"rate as text", R"({"rate":"fast","aiVoice":"Ethan"})", ethan},
        {"nulls", R"({"aiVoice":null,"voiceId":null,"styleInstruction":null,"pitch":1.2})", pitchOnly},
        {"wrong types", R"({"provider":3,"aiVoice":["x"],"clonedLabel":5,"voiceId":{}})", VoiceProfile{}},
        {"unknown provider", R"({"provider":"Doubao"})", VoiceProfile{}},
        {"empty object", "{}", VoiceProfile{}},
        {"every field",
         R"({"provider":"cosyClone","aiVoice":"Dylan","styleInstruction":"","voiceId":"zh-voice","rate":0.7,)"
         R"("pitch":0.9,"clonedVoiceId":"cosy-1","clonedLabel":"我的声音","extra":true})",
         full},
    };
    for (const Case& c : cases) {
        test::TempHome home;
        home.write(".orvik/pets/p/voice.json", c.json);
        Bundle bundle(home);
        bundle.put("p", shipped().encode());  // a decodable own file hides the resource profile
        EXPECT_EQ(VoiceProfileStore::load("p", bundle.root), c.expected) << c.name;
    }
}

TEST(VoiceProfileStore, UnusableFileFallsBackToResourceThenDefaults) {
    // Broken text, an empty file, and valid JSON that is not an object must all behave alike. Each
    // is tried with no resource, a good one and a bad one.
    for (const char* bad : {"[1,2]", "not json", "\"text\"", "null", ""}) {
        test::TempHome home;
        home.write(".orvik/pets/p/voice.json", bad);
        Bundle bundle(home);
        EXPECT_EQ(VoiceProfileStore::load("p", bundle.root), VoiceProfile{}) << bad;
        bundle.put("p", shipped().encode());
        EXPECT_EQ(VoiceProfileStore::load("p", bundle.root), shipped()) << bad;
        // An array is no profile either, so with both sources unusable only the defaults remain.
        bundle.put("p", "[]");
        EXPECT_EQ(VoiceProfileStore::load("p", bundle.root), VoiceProfile{}) << bad;
    }
    test::TempHome home;
    Bundle bundle(home);
    bundle.put("p", shipped().encode());
    EXPECT_EQ(VoiceProfileStore::load("p", bundle.root), shipped()) << "no file at all";
    // Ids that would step out of the pets folder or into a subfolder get no path, and loading one
    // gives the defaults.
    EXPECT_EQ(VoiceProfileStore::load("..", bundle.root), VoiceProfile{});
    EXPECT_EQ(VoiceProfileStore::diskPath("a/b"), std::nullopt);
}

TEST(VoiceProfile, WritesOptionalKeysOnlyWhenPresent) {
    const QJsonObject plain = QJsonDocument::fromJson(VoiceProfile{}.encode()).object();
    // QJsonObject returns its keys sorted, hence the alphabetical list. voiceId, clonedVoiceId and
    // clonedLabel are left out while unset.
    EXPECT_EQ(plain.keys(), (QStringList{"aiVoice", "pitch", "provider", "rate", "styleInstruction"}));
    EXPECT_EQ(plain.value("provider").toString(), "qwenTTS");

    VoiceProfile cloned;
    cloned.clonedVoiceId = "v";
    // An empty label has to survive the round trip as well.
    cloned.clonedLabel = "";
    EXPECT_EQ(VoiceProfile::decode(cloned.encode()), cloned);
}

TEST(VoiceProfileStore, AIPickKeepsOwnFieldsAndIgnoresResources) {
    test::TempHome home;
    VoiceProfile own;
    own.provider = VoiceProvider::cosyClone;
    own.rate = 0.8;
    own.clonedVoiceId = "cosy-9";
    own.clonedLabel = "克隆";
    home.write(".orvik/pets/custom-1/voice.json", own.encode());

    ASSERT_TRUE(VoiceProfileStore::applyAIPick("custom-1", "Jada", "慢一点"));
    // The pick sets provider, voice and style. The rate and the cloned voice must come through
    // untouched, so that the user's clone is not lost by trying another voice.
    VoiceProfile expected = own;
    expected.provider = VoiceProvider::qwenTTS;
    expected.aiVoice = "Jada";
    expected.styleInstruction = "慢一点";
    // The folder does not exist, so the profile can only come from the pet's own file.
    EXPECT_EQ(VoiceProfileStore::load("custom-1", home.file("nowhere")), expected);

    // A pet without a file starts from the defaults even when the application's resources hold a profile for
    // its id (the test's own resources ship one whose every field differs from the defaults).
    const VoiceProfile resource = VoiceProfileStore::load("voice-shipped");
    // Without this resource the check below would pass even if the pick did start from resources.
    ASSERT_EQ(resource.voiceId, "zh-shipped") << "the test resource is in place";
    ASSERT_TRUE(VoiceProfileStore::applyAIPick("voice-shipped", "Sunny", ""));
    VoiceProfile fresh;
    fresh.aiVoice = "Sunny";
    fresh.styleInstruction = "";
    EXPECT_EQ(VoiceProfileStore::loadFromDisk("voice-shipped"), fresh);
    // The mask covers the group and other digits: nobody but the owner gets access.
    EXPECT_EQ(QFileInfo(home.file(".orvik/pets/voice-shipped/voice.json")).permissions() & 0x0077, 0);

    EXPECT_FALSE(VoiceProfileStore::applyAIPick("../escape", "Sunny", ""));
    // This is where "../escape" would land when followed from the pets folder.
    EXPECT_FALSE(QFile::exists(home.file(".orvik/escape/voice.json")));
}

TEST(AIVoices, CatalogueAndLabels) {
    // Fatal, because front() and back() must not be called on an empty list.
    ASSERT_EQ(AIVoices::all().size(), 7);
    EXPECT_EQ(AIVoices::all().front().id, "Cherry");
    EXPECT_EQ(AIVoices::all().back().id, "Sunny");
    EXPECT_EQ(AIVoices::label("Dylan"), "北京腔男声");
    // Ids are matched exactly; one that is not in the list is its own label.
    EXPECT_EQ(AIVoices::label("dylan"), "dylan");
    EXPECT_EQ(AIVoices::label(""), "");
}

TEST(VoiceProfileStore, ChineseSystemVoicesKeepPlatformOrder) {
    const auto voices = [] {
        // The fake lives only inside the lambda, so the voices are returned by value and outlast
        // it. Of the four, zh-CN and zh-TW pass; "z" checks a language code shorter than the
        // prefix.
        const test::RecordingSystemVoice fake(
            {{"a", "Alice", "en-US"}, {"b", "Ting", "zh-CN"}, {"c", "Mei", "zh-TW"}, {"d", "X", "z"}});
        return VoiceProfileStore::chineseVoices();
    }();
    ASSERT_EQ(voices.size(), 2);
    EXPECT_EQ(voices[0].id, "b");
    EXPECT_EQ(voices[1].id, "c");
}
