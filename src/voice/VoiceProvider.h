#pragma once

#include <QString>
#include <optional>

namespace orvik {

// The speech back-end that speaks a pet's lines. The raw words are stored in voice.json and form the provider
// part of speech-cache keys and usage counters, so they never change.
// Header-only on purpose: the shared status records (VoiceHealth) carry it without linking the voice module.
enum class VoiceProvider { system, qwenTTS, doubao, cosyClone };

inline QString voiceProviderRaw(VoiceProvider provider) {
    switch (provider) {
    case VoiceProvider::system: return QStringLiteral("system");
    case VoiceProvider::qwenTTS: return QStringLiteral("qwenTTS");
    case VoiceProvider::doubao: return QStringLiteral("doubao");
    case VoiceProvider::cosyClone: return QStringLiteral("cosyClone");
    }
    return QStringLiteral("qwenTTS");
}

// None for any word that is not exactly one of the four raw values.
inline std::optional<VoiceProvider> voiceProviderFromRaw(const QString& raw) {
    if (raw == QLatin1String("system")) return VoiceProvider::system;
    if (raw == QLatin1String("qwenTTS")) return VoiceProvider::qwenTTS;
    if (raw == QLatin1String("doubao")) return VoiceProvider::doubao;
    if (raw == QLatin1String("cosyClone")) return VoiceProvider::cosyClone;
    return std::nullopt;
}

}  // namespace orvik
