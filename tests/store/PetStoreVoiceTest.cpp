#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "companion/Personas.h"
#include "core/SettingKeys.h"
#include "jobs/CloudVoicePick.h"
#include "jobs/PetMaker.h"
#include "platform/Random.h"
#include "platform/SecretBackend.h"
#include "store/PetStore.h"
#include "support/Await.h"
#include "support/FakeClock.h"
#include "support/FakeCloud.h"
#include "support/FakeDashScope.h"
#include "support/FakeNotifications.h"
#include "support/FileSizeLimit.h"
#include "support/RecordingAudioOut.h"
#include "support/RecordingSystemVoice.h"
#include "support/ScopedEnv.h"
#include "support/StoreFixture.h"
#include "support/TempHome.h"
#include "support/VoiceHealthPrinter.h"
#include "voice/VoiceProfileStore.h"

using namespace orvik;

namespace {

using test::settle;
using test::spinUntil;

VoiceProfile systemVoice(const QString& voiceId) {
    VoiceProfile p;
    p.provider = VoiceProvider::system;
    p.voiceId = voiceId;
    return p;
}

// The store's voice in a private world: the default pet ("orvik"), a recording system voice and sound output,
// DashScope on loopback with a key, and every status the store publishes recorded.
class StoreVoice : public test::StoreFixture {
protected:
    StoreVoice() : test::StoreFixture(3) { SettingKeys::desktopPet.write(false); }
    // The store goes before the recorders it speaks through.
    ~StoreVoice() override {
        store.reset();
        settle();
    }

    PetStore& makeStore() {
        PetStore& s = test::StoreFixture::makeStore();
        QObject::connect(&s.companion(), &CompanionState::voiceHealthChanged,
                         [this] { published.append(store->companion().voiceHealth()); });
        return s;
    }
    QString voiceFile() const { return home.file(".orvik/pets/orvik/voice.json"); }

    test::FakeDashScope dashscope;
    test::ScopedEnv key{"DASHSCOPE_API_KEY", "sk-test"};
    test::RecordingSystemVoice voice{{{"zh-1", "Ting", "zh-CN"}, {"zh-2", "Mei", "zh-TW"}}};
    test::RecordingAudioOut audio;
    QList<VoiceHealth> published;
};

}  // namespace

TEST_F(StoreVoice, SayAndMoodLinesSpeakOnlyWithSpeechOn) {
    ASSERT_TRUE(VoiceProfileStore::save(systemVoice("zh-2"), "orvik"));
    PetStore& s = makeStore();
    s.say("（点头）写完啦");
    EXPECT_EQ(voice.texts(), QStringList{"写完啦"});
    EXPECT_EQ(voice.spoken.front().voiceId, "zh-2");
    EXPECT_EQ(published, QList<VoiceHealth>{VoiceHealth::systemSpeaking()});

    // A mood that turns into a need says so through the gate, and the line is spoken as well.
    clock.advance(std::chrono::minutes(5));
    s.companion().setNeeds(Needs{80, 10, 80, 0});
    s.refreshPetMoodOnly();
    EXPECT_EQ(voice.texts(), (QStringList{"写完啦", "困了，想歇一会儿"}));
    EXPECT_EQ(published.size(), 2);

    SettingKeys::voice.write(false);
    s.say("安静");
    EXPECT_EQ(s.companion().reply(), "安静");
    EXPECT_EQ(voice.texts().size(), 2);
    EXPECT_EQ(published.size(), 2);
}

TEST_F(StoreVoice, PreviewSpeaksTheWorkingCopyWhileSayReadsTheFile) {
    ASSERT_TRUE(VoiceProfileStore::save(systemVoice("zh-1"), "orvik"));
    PetStore& s = makeStore();
    ASSERT_EQ(s.companion().voiceProfile(), systemVoice("zh-1"));

    // An unsaved switch to a system voice is heard in the preview only.
    s.companion().setVoiceProfile(systemVoice("zh-2"));
    s.previewVoice();
    ASSERT_EQ(voice.spoken.size(), 1);
    EXPECT_EQ(voice.spoken[0].text, "你好呀，我在这儿陪着你写代码。");
    EXPECT_EQ(voice.spoken[0].voiceId, "zh-2");
    EXPECT_EQ(s.companion().voiceHealth(), VoiceHealth::systemSpeaking());
    s.say("好");
    ASSERT_EQ(voice.spoken.size(), 2);
    EXPECT_EQ(voice.spoken[1].voiceId, "zh-1");

    // An unsaved switch to a cloud voice: the preview is synthesized, each status published in turn.
    published.clear();
    s.companion().setVoiceProfile(VoiceProfile{});
    s.previewVoice();
    ASSERT_TRUE(spinUntil([&] { return published.size() == 2; }));
    EXPECT_EQ(published, (QList<VoiceHealth>{VoiceHealth::synthesizing(VoiceProvider::qwenTTS),
                                             VoiceHealth::ready(VoiceProvider::qwenTTS)}));
    EXPECT_EQ(audio.played.size(), 1);
    EXPECT_EQ(dashscope.count(test::FakeDashScope::qwenPath), 1);
    EXPECT_EQ(VoiceProfileStore::loadFromDisk("orvik"), systemVoice("zh-1"));

    // Saving makes the working copy the pet's voice.
    s.saveVoiceProfile();
    EXPECT_EQ(VoiceProfileStore::loadFromDisk("orvik"), VoiceProfile{});
    s.say("你好呀，我在这儿陪着你写代码。");
    EXPECT_EQ(s.companion().voiceHealth(), VoiceHealth::cacheHit(VoiceProvider::qwenTTS));
}

TEST_F(StoreVoice, SavingCreatesThePetsFolderAndAFailedWriteKeepsTheOldFile) {
    PetStore& s = makeStore();
    ASSERT_FALSE(QFile::exists(voiceFile()));
    VoiceProfile cloned = systemVoice("zh-1");
    cloned.clonedVoiceId = "cosyvoice-v2-orvik-0001";
    cloned.clonedLabel = "我的声音";
    s.companion().setVoiceProfile(cloned);
    s.saveVoiceProfile();
    ASSERT_EQ(VoiceProfileStore::loadFromDisk("orvik"), cloned);
    EXPECT_EQ(QFileInfo(voiceFile()).permissions() & 0x0077, 0);

    VoiceProfile edited = cloned;
    edited.styleInstruction = QString(4096, QChar(u'慢'));  // larger than the file may grow
    s.companion().setVoiceProfile(edited);
    {
        const test::FileSizeLimit limit(512);
        ASSERT_TRUE(limit.ok());
        s.saveVoiceProfile();
    }
    EXPECT_EQ(VoiceProfileStore::loadFromDisk("orvik"), cloned) << "the clone survives a failed save";
    EXPECT_EQ(s.companion().voiceProfile(), edited);
}

// The committed pet is selected with the default voice while the relay still chooses one: the working copy
// follows the pick that lands, or, when the user chose meanwhile, the user's choice stands in both places.
TEST_F(StoreVoice, ANewPetsVoicePickReachesTheWorkingCopyUnlessTheUserChoseMeanwhile) {
    PetStore& s = makeStore();
    s.petMaker().cloudBridge().base = cloud.base();
    for (const bool userChose : {false, true}) {
        const QString id = userChose ? "custom-b" : "custom-a";
        test::FakeHttpServer::Reply held;
        held.pieces = {test::FakeHttpServer::Piece::heldBack(
            R"({"voiceId":"Dylan","styleInstruction":"轻快地说","reason":"活泼"})")};
        held.header("Content-Type", "application/json");
        cloud.server().on("POST", "/api/pet/voice", held);
        const int before = cloud.count("/api/pet/voice");
        const std::optional<OrvikPersona> pet =
            Personas::commitCustom(OrvikPersona{id, "团子", 2, "黏人", std::nullopt},
                                   CloudVoicePick::handler(s.petMaker().cloudBridge()));
        ASSERT_TRUE(pet);
        s.setPersona(*pet);
        ASSERT_EQ(s.companion().voiceProfile(), VoiceProfile{});
        ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/pet/voice") > before; }));
        if (userChose) {
            s.editVoiceProfile(systemVoice("zh-2"));
            s.saveVoiceProfile();
        }
        cloud.server().proceed();
        ASSERT_TRUE(spinUntil([&] { return cloud.server().openConnections() == 0; }));
        settle();
        const VoiceProfile expected = userChose ? systemVoice("zh-2") : *VoiceProfileStore::loadFromDisk(id);
        EXPECT_EQ(s.companion().voiceProfile(), expected) << id.toStdString();
        EXPECT_EQ(VoiceProfileStore::loadFromDisk(id), expected) << id.toStdString();
        if (!userChose) {
            EXPECT_EQ(expected.aiVoice, "Dylan");
            EXPECT_EQ(expected.styleInstruction, "轻快地说");
        }
    }
}
