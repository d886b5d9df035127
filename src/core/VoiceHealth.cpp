/*
 * Turns a speech state into the text shown to the user and decides when two states are equal. Both
 * go by the case, which settles what other fields count. Equality relies on hasProvider(), so a
 * new case needs its place there as well as in label().
 */
#include "core/VoiceHealth.h"

namespace orvik {

bool VoiceHealth::hasProvider() const {
    switch (case_) {
        case Case::synthesizing:
        case Case::ready:
        case Case::cacheHit:
        case Case::missingCredential:
        case Case::aiUnavailable:
        case Case::playFailed:
        case Case::fallbackFailed:
            return true;
        // These cases hold VoiceProvider::system only to fill the field, so it must not count as
        // payload.
        case Case::cloneFailed:
        case Case::idle:
        case Case::systemSpeaking:
            return false;
    }
    return false;
}

QString VoiceHealth::label() const {
    switch (case_) {
        case Case::synthesizing:
            return providerWord(provider_) + QStringLiteral("合成中");
        case Case::ready:
            return providerWord(provider_) + QStringLiteral("已播放");
        case Case::cacheHit:
            return providerWord(provider_) + QStringLiteral("缓存命中");
        case Case::missingCredential:
            return providerWord(provider_) + QStringLiteral("未配置凭证，已回退系统语音");
        case Case::aiUnavailable:
            return providerWord(provider_) + QStringLiteral("不可用，已回退系统语音");
        case Case::cloneFailed:
            return QStringLiteral("克隆失败：") + message_;
        case Case::idle:
            return QStringLiteral("语音待机");
        case Case::systemSpeaking:
            return QStringLiteral("系统语音播放中");
        case Case::playFailed:
            if (fault_ == Fault::speechService) {
                return providerWord(provider_) +
                       QStringLiteral("播放失败，未找到可用的语音服务（speech-dispatcher）");
            }
            return providerWord(provider_) + QStringLiteral("播放失败，请检查音频输出");
        // Labels two temporary states: doubao with missingCredential gives that provider's
        // missing-credential line, then the system voice's playFailed line for the same fault.
        case Case::fallbackFailed:
            // Both, in the order they happened: the user learns what the cloud voice needs as well.
            return VoiceHealth(fallback_, provider_).label() + QLatin1Char('\n') +
                   playFailed(VoiceProvider::system, fault_).label();
    }
    return {};
}

bool VoiceHealth::operator==(const VoiceHealth& other) const {
    if (case_ != other.case_) {
        return false;
    }
    // Must come before the hasProvider() test, which is true for both cases and would ignore the
    // fault. For playFailed, fallback_ holds its default on both sides and changes nothing.
    if (case_ == Case::playFailed || case_ == Case::fallbackFailed) {
        return provider_ == other.provider_ && fault_ == other.fault_ && fallback_ == other.fallback_;
    }
    if (hasProvider()) {
        return provider_ == other.provider_;
    }
    // Only cloneFailed, idle and systemSpeaking get here, and the last two have no payload to
    // compare.
    return case_ != Case::cloneFailed || message_ == other.message_;
}

}  // namespace orvik
