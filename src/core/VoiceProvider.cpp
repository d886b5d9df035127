/*
 * Translates speech back-ends to and from their stored names, and to their display words, through
 * one table. Lookups scan it row by row, so a new back-end needs a row here.
 */
#include "core/VoiceProvider.h"

namespace orvik {

namespace {

struct ProviderInfo {
    VoiceProvider provider;
    const char* raw;
    const char* word;
};

constexpr ProviderInfo kProviders[] = {
    {VoiceProvider::system, "system", "系统语音"},
    {VoiceProvider::qwenTTS, "qwenTTS", "通义语音"},
    {VoiceProvider::doubao, "doubao", "豆包语音"},
    {VoiceProvider::cosyClone, "cosyClone", "克隆音色"},
};

const ProviderInfo& info(VoiceProvider provider) {
    for (const auto& i : kProviders) {
        if (i.provider == provider) {
            return i;
        }
    }
    // A value without a row reads as the first one, so system must stay first.
    return kProviders[0];
}

}  // namespace

QString rawValue(VoiceProvider provider) {
    return QString::fromLatin1(info(provider).raw);
}

// The match is case-sensitive: "qwenTTS" is found, "qwentts" gives none.
std::optional<VoiceProvider> voiceProviderFromRaw(const QString& raw) {
    for (const auto& i : kProviders) {
        if (raw == QLatin1String(i.raw)) {
            return i.provider;
        }
    }
    return std::nullopt;
}

// A number, null or other non-string gives none without being converted to text.
std::optional<VoiceProvider> voiceProviderFromJson(const QJsonValue& value) {
    return value.isString() ? voiceProviderFromRaw(value.toString()) : std::nullopt;
}

QString providerWord(VoiceProvider provider) {
    return QString::fromUtf8(info(provider).word);
}

}  // namespace orvik
