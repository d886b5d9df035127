#include <gtest/gtest.h>

#include <QFile>
#include <QSemaphore>
#include <memory>

#include "companion/Personas.h"
#include "core/SettingKeys.h"
#include "platform/SecretBackend.h"
#include "store/PetStore.h"
#include "support/Await.h"
#include "support/CosyVoiceScripts.h"
#include "support/FakeDashScope.h"
#include "support/RecordingAudioOut.h"
#include "support/RecordingSystemVoice.h"
#include "support/ScopedEnv.h"
#include "support/StoreFixture.h"
#include "support/TinyWav.h"
#include "support/VoiceHealthPrinter.h"
#include "voice/VoiceProfileStore.h"

using namespace orvik;
using namespace orvik::test;
using Reply = FakeHttpServer::Reply;

namespace {

// Cloning on a loopback DashScope for the custom pet "custom-a", with the user's key in the environment and
// the preview heard only by recorders.
class Cloning : public StoreFixture {
protected:
    Cloning() {
        quietDesktop();
        Personas::setCustoms({OrvikPersona{"custom-a", "小甲", 2, "安静", std::nullopt},
                              OrvikPersona{"custom-b", "小乙", 2, "活泼", std::nullopt}});
        SettingKeys::selectedPersona.write(QStringLiteral("custom-a"));
        makeStore();
    }
    // The store goes before the recorders it speaks through.
    ~Cloning() override {
        store.reset();
        settle();
    }

    // Runs the event loop until the cloning has ended.
    void waitForClone() {
        ASSERT_TRUE(spinUntil([&] { return !store->companion().cloning(); }));
    }

    FakeDashScope dashscope;
    ScopedEnv key{"DASHSCOPE_API_KEY", QByteArray("sk-clone")};
    RecordingSystemVoice voice;
    RecordingAudioOut audio;
    QString sample = home.write("rec/orvik-voice-1.wav", "RIFF-sample");
};

}  // namespace

// The key is looked up on the keychain's thread, a locked keyring's prompt may hold it: cloning is on until
// the answer came, and the main thread never asks the keychain itself.
TEST_F(Cloning, WithoutAKeyNothingIsSentAndCloningEndsOnceTheKeyWasLookedUp) {
    ScopedEnv noKey{"DASHSCOPE_API_KEY", std::nullopt};
    secrets.watchMainThread(true);
    // The keychain's thread held, as by the prompt: the answer cannot come before the check, however the
    // threads are scheduled.
    auto prompt = std::make_shared<QSemaphore>();
    SecretBackend::callThread().start([prompt] { prompt->acquire(); });
    store->cloneVoice(sample, "我的声音");
    settle();
    EXPECT_TRUE(store->companion().cloning());
    prompt->release();
    waitForClone();
    EXPECT_EQ(store->companion().voiceHealth(),
              VoiceHealth::cloneFailed("暂时无法克隆音色。请确认已登录并开通功能，或稍后再试。"));
    settle();
    EXPECT_EQ(dashscope.count(FakeDashScope::enrollPath), 0);
    SecretBackend::callThread().waitForDone();
    EXPECT_GT(secrets.watchedCalls(), 0);
    EXPECT_EQ(secrets.mainThreadCalls(), QStringList());
    secrets.watchMainThread(false);
}

TEST_F(Cloning, AnUnreadableSampleFailsOnceTheKeyWasLookedUp) {
    for (const QString& path : {home.file("rec/missing.wav"), home.file("rec")}) {
        store->cloneVoice(path, "");
        waitForClone();
        EXPECT_EQ(store->companion().voiceHealth(), VoiceHealth::cloneFailed("读不了参考音频文件"));
    }
    // Without a key as well, the missing key is what the user is told.
    ScopedEnv noKey{"DASHSCOPE_API_KEY", std::nullopt};
    store->cloneVoice(home.file("rec/missing.wav"), "");
    waitForClone();
    EXPECT_EQ(store->companion().voiceHealth(),
              VoiceHealth::cloneFailed("暂时无法克隆音色。请确认已登录并开通功能，或稍后再试。"));
    settle();
    EXPECT_EQ(dashscope.count(FakeDashScope::enrollPath), 0);
}

TEST_F(Cloning, AnEnrolmentWithoutAVoiceIdLeavesTheProfileAlone) {
    dashscope.enrollReply = Reply::json(400, {{"code", "Audio.TooShort"}});
    const VoiceProfile before = store->companion().voiceProfile();
    store->cloneVoice(sample, "我的声音");
    EXPECT_TRUE(store->companion().cloning());
    waitForClone();
    EXPECT_EQ(store->companion().voiceHealth(),
              VoiceHealth::cloneFailed("音色注册失败（参考音频太短/格式不支持/网络问题）"));
    EXPECT_EQ(store->companion().voiceProfile(), before);
}

// The sample is read within the call: deleting it right after does not disturb the cloning. The new voice is
// saved and previewed.
TEST_F(Cloning, ASuccessfulCloneSavesAndPreviewsTheVoiceEvenWhenTheSampleIsGone) {
    dashscope.socket().setScript(CosyVoiceScripts::finished({tinyWav()}));
    store->cloneVoice(sample, "  旁白  ");
    ASSERT_TRUE(QFile::remove(sample));
    waitForClone();
    const VoiceProfile profile = store->companion().voiceProfile();
    EXPECT_EQ(profile.provider, VoiceProvider::cosyClone);
    EXPECT_EQ(profile.clonedVoiceId, "cosyvoice-v2-orvik-0001");
    EXPECT_EQ(profile.clonedLabel, "  旁白  ");
    EXPECT_EQ(VoiceProfileStore::loadFromDisk("custom-a"), profile);
    const QJsonObject input = dashscope.last(FakeDashScope::enrollPath).json().value("input").toObject();
    EXPECT_EQ(input.value("url").toString(),
              "data:audio/wav;base64," + QString::fromLatin1(QByteArray("RIFF-sample").toBase64()));

    ASSERT_TRUE(spinUntil([&] { return audio.played.size() == 1; }));
    const auto sent = dashscope.socket().received();
    ASSERT_GE(sent.size(), 2);
    EXPECT_TRUE(sent[0].text.contains("cosyvoice-v2-orvik-0001"));
    EXPECT_TRUE(sent[1].text.contains("你好呀，我在这儿陪着你写代码。"));
    // The output says the clip started on a later turn than it took the clip.
    EXPECT_TRUE(spinUntil([&] {
        return store->companion().voiceHealth() == VoiceHealth::ready(VoiceProvider::cosyClone);
    })) << store->companion().voiceHealth().label().toStdString();
}

// A switch to another pet while the enrolment runs: the clone still goes to the pet it was made for, and the
// other pet's working profile is neither changed nor previewed.
TEST_F(Cloning, ACloneFinishedAfterASwitchGoesToItsOwnPet) {
    store->cloneVoice(sample, "甲的声音");
    store->setPersona(OrvikPersona{"custom-b", "小乙", 2, "活泼", std::nullopt});
    const VoiceProfile current = store->companion().voiceProfile();
    waitForClone();
    settle();

    const auto saved = VoiceProfileStore::loadFromDisk("custom-a");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->provider, VoiceProvider::cosyClone);
    EXPECT_EQ(saved->clonedVoiceId, "cosyvoice-v2-orvik-0001");
    EXPECT_EQ(saved->clonedLabel, "甲的声音");
    EXPECT_EQ(store->companion().voiceProfile(), current);
    EXPECT_EQ(VoiceProfileStore::loadFromDisk("custom-b"), std::nullopt);
    EXPECT_TRUE(dashscope.socket().handshakes().isEmpty());
    EXPECT_TRUE(voice.spoken.isEmpty());
}

TEST_F(Cloning, ABlankLabelBecomesTheDefaultName) {
    for (const QString& label : {QString(""), QString(" \t　")}) {
        store->cloneVoice(sample, label);
        waitForClone();
        EXPECT_EQ(store->companion().voiceProfile().clonedLabel, "我的克隆音色");
    }
}
