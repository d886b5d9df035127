#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

namespace orvik {

// The speech back-ends, in this order. Stored and sent by their raw value ("system", "qwenTTS", ...).
enum class VoiceProvider { system, qwenTTS, doubao, cosyClone };

QString rawValue(VoiceProvider provider);
// None for any text that is not exactly one of the raw values.
std::optional<VoiceProvider> voiceProviderFromRaw(const QString& raw);
std::optional<VoiceProvider> voiceProviderFromJson(const QJsonValue& value);
inline QJsonValue toJson(VoiceProvider provider) {
    return rawValue(provider);
}
// The word the user sees for the back-end ("通义语音", ...).
QString providerWord(VoiceProvider provider);

}  // namespace orvik
