/*
 * Checks the status texts shown for voice and chat, and the names under which voice providers are
 * stored. A voice status is a case with an optional payload, either a provider or a message, and
 * both its label and its equality depend on the two together. The expected texts are spelled out
 * in full, so a change of wording has to be made here too.
 */
#include <gtest/gtest.h>

#include "core/ChatHealth.h"
#include "core/VoiceHealth.h"

using namespace orvik;

TEST(VoiceHealth, Labels) {
    // The provider supplies the start of the label and the case the rest. A clone failure appends
    // its message as given, so an empty one leaves the label ending in the colon.
    const std::pair<VoiceHealth, const char*> cases[] = {
        {VoiceHealth::synthesizing(VoiceProvider::qwenTTS), "通义语音合成中"},
        {VoiceHealth::ready(VoiceProvider::system), "系统语音已播放"},
        {VoiceHealth::cacheHit(VoiceProvider::cosyClone), "克隆音色缓存命中"},
        {VoiceHealth::missingCredential(VoiceProvider::doubao), "豆包语音未配置凭证，已回退系统语音"},
        {VoiceHealth::aiUnavailable(VoiceProvider::qwenTTS), "通义语音不可用，已回退系统语音"},
        {VoiceHealth::cloneFailed("网络错误"), "克隆失败：网络错误"},
        {VoiceHealth::cloneFailed(""), "克隆失败："},
        {VoiceHealth::idle(), "语音待机"},
        {VoiceHealth::systemSpeaking(), "系统语音播放中"},
        {VoiceHealth::playFailed(VoiceProvider::cosyClone), "克隆音色播放失败，请检查音频输出"},
    };
    for (const auto& [health, label] : cases) {
        EXPECT_EQ(health.label(), QString::fromUtf8(label));
    }
}

TEST(VoiceHealth, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(VoiceHealth::ready(VoiceProvider::doubao), VoiceHealth::ready(VoiceProvider::doubao));
    EXPECT_NE(VoiceHealth::ready(VoiceProvider::doubao), VoiceHealth::ready(VoiceProvider::qwenTTS));
    EXPECT_NE(VoiceHealth::ready(VoiceProvider::doubao), VoiceHealth::cacheHit(VoiceProvider::doubao));
    EXPECT_EQ(VoiceHealth::cloneFailed("a"), VoiceHealth::cloneFailed("a"));
    // Messages are compared exactly; a trailing space makes a different status.
    EXPECT_NE(VoiceHealth::cloneFailed("a"), VoiceHealth::cloneFailed("a "));
    EXPECT_NE(VoiceHealth::idle(), VoiceHealth::systemSpeaking());
    // Both concern the system voice, yet they are separate cases and must not compare equal.
    EXPECT_NE(VoiceHealth::ready(VoiceProvider::system), VoiceHealth::systemSpeaking());
}

TEST(VoiceProvider, RawValuesRoundTripExactly) {
    // The list is written by hand, so a new provider is covered only once it is added here.
    for (auto p :
         {VoiceProvider::system, VoiceProvider::qwenTTS, VoiceProvider::doubao, VoiceProvider::cosyClone}) {
        EXPECT_EQ(voiceProviderFromRaw(rawValue(p)), p);
        EXPECT_EQ(voiceProviderFromJson(toJson(p)), p);
    }
    EXPECT_EQ(rawValue(VoiceProvider::qwenTTS), "qwenTTS");
    // Raw names are case-sensitive, and a JSON number is not taken as a position in the enum.
    EXPECT_EQ(voiceProviderFromRaw("QwenTTS"), std::nullopt);
    EXPECT_EQ(voiceProviderFromJson(QJsonValue(1)), std::nullopt);
}

TEST(ChatHealth, HeaderWording) {
    EXPECT_EQ(wording(ChatHealth::checking), QString::fromUtf8("对话连接检查中"));
    EXPECT_EQ(wording(ChatHealth::quotaExceeded), QString::fromUtf8("今日对话额度已用完"));
    EXPECT_EQ(wording(ChatHealth::modelUnavailable), QString::fromUtf8("上游模型不可用"));
}
