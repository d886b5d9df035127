#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "core/VoiceProvider.h"

namespace orvik {

// One pet's voice: the back-end, the cloud voice and style, the system voice with its rate and pitch, and the
// voice cloned from the user's recording. voice.json is read field by field so one bad value costs only
// itself.
struct VoiceProfile {
    static const QString defaultStyleInstruction;

    VoiceProvider provider = VoiceProvider::qwenTTS;
    QString aiVoice = QStringLiteral("Cherry");
    QString styleInstruction = defaultStyleInstruction;  // blank means no instruction
    std::optional<QString> voiceId;                      // an installed system voice
    double rate = 0.5;
    double pitch = 1.0;
    std::optional<QString> clonedVoiceId;
    std::optional<QString> clonedLabel;

    bool operator==(const VoiceProfile&) const = default;

    // Lenient: a missing, null or mistyped key gives that field's default; an unknown provider word gives
    // qwenTTS.
    static VoiceProfile fromJson(const QJsonObject& object);
    // Fails only when the bytes are not a JSON object.
    static std::optional<VoiceProfile> decode(const QByteArray& bytes);
    // The optional fields are written only when present.
    QJsonObject toJson() const;
    QByteArray encode() const;  // compact
};

// One entry of the cloud voice catalogue offered for Qwen TTS.
struct AIVoiceOption {
    QString id;
    QString label;
    bool operator==(const AIVoiceOption&) const = default;
};

namespace AIVoices {

// The seven offered voices, in the order the pickers show them.
const QList<AIVoiceOption>& all();
// The label of the first entry with exactly this id; the id itself when none matches.
QString label(const QString& id);

}  // namespace AIVoices
}  // namespace orvik
