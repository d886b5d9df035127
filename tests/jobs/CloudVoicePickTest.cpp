/*
 * Checks the step from a new pet to a stored voice: the pet's name and character go to the relay
 * with the list of voices, and the pick is written to the profile store. The store lies in the
 * test's temporary home, so each test starts with no profile. One test goes through the hook,
 * which gives nothing to wait on, and the others await the run and its yes-or-no result.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "jobs/CloudPetBridge.h"
#include "jobs/CloudVoicePick.h"
#include "platform/HttpClient.h"
#include "support/Await.h"
#include "support/FakeCloud.h"
#include "support/StderrCapture.h"
#include "support/TempHome.h"
#include "support/TestHttp.h"
#include "voice/VoiceProfileStore.h"

using namespace orvik;
using namespace orvik::test;

namespace {

class CloudVoicePickTest : public ::testing::Test {
protected:
    CloudVoicePickTest() { bridge.base = cloud.base(); }

    TempHome home;
    FakeCloud cloud;
    CloudPetBridge bridge{test::http()};
    const OrvikPersona pet{"custom-1", "团子", 2, "懒洋洋的橘猫", std::nullopt};
};

}  // namespace

TEST_F(CloudVoicePickTest, TheHookAsksTheRelayAndStoresThePick) {
    Personas::VoicePickHandler hook = CloudVoicePick::handler(bridge);
    hook(pet);
    // The hook returns before the relay has answered, so the test watches the disk until the
    // profile appears.
    ASSERT_TRUE(spinUntil([&] { return VoiceProfileStore::loadFromDisk(pet.id).has_value(); }));
    const VoiceProfile stored = *VoiceProfileStore::loadFromDisk(pet.id);
    EXPECT_EQ(stored.aiVoice, "Dylan");
    EXPECT_EQ(stored.styleInstruction, "轻快地说");
    EXPECT_EQ(stored.provider, VoiceProvider::qwenTTS);

    const QJsonObject sent = cloud.lastBody("/api/pet/voice");
    EXPECT_EQ(sent.value("name").toString(), "团子");
    EXPECT_EQ(sent.value("character").toString(), "懒洋洋的橘猫");
    EXPECT_FALSE(sent.contains("outfit"));
    const QJsonArray voices = sent.value("voices").toArray();
    // The whole catalogue is offered, not a selection, and its first entry pins the order and the
    // "name·description" form of the label.
    ASSERT_EQ(voices.size(), AIVoices::all().size());
    EXPECT_EQ(voices.first().toObject(), (QJsonObject{{"id", "Cherry"}, {"label", "芊芊·亲切女声"}}));
}

TEST_F(CloudVoicePickTest, AFailedPickLeavesTheVoiceUnassigned) {
    // The style instruction is missing, which makes the bridge refuse the pick although a voice is
    // named.
    cloud.voiceAnswer = {{"voiceId", "Dylan"}};
    StderrCapture err;
    EXPECT_FALSE(await(CloudVoicePick::run(bridge, pet)));
    EXPECT_FALSE(VoiceProfileStore::loadFromDisk(pet.id));
    EXPECT_TRUE(err.text().contains("[VOICE] AI 分配失败，保持未分配：音色分配失败\n"))
        << err.text().constData();
}

TEST_F(CloudVoicePickTest, OnlyAStoredPickIsToldToTheBridgesListener) {
    QStringList told;
    bridge.onVoicePickStored = [&told](const QString& id) { told << id; };
    EXPECT_TRUE(await(CloudVoicePick::run(bridge, pet)));
    EXPECT_EQ(told, QStringList{pet.id});

    // Emptied so that a call during the failing run below would show up by itself.
    told.clear();
    cloud.voiceAnswer = {{"voiceId", "Dylan"}};
    StderrCapture err;
    EXPECT_FALSE(await(CloudVoicePick::run(bridge, pet)));
    EXPECT_TRUE(told.isEmpty());
}
