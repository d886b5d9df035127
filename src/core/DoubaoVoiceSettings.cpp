/*
 * Reads and stores the user's voice overrides and matches a resource id to a speaker. Texts are
 * trimmed on both writing and reading, so a stored value with stray blanks still reads correctly.
 */
#include "core/DoubaoVoiceSettings.h"

#include "core/KeychainSecret.h"
#include "core/SettingKeys.h"

namespace orvik::DoubaoVoiceSettings {

namespace {

std::optional<QString> readOverride(const SettingKey<QString>& key) {
    const auto text = key.text();
    if (!text) {
        return std::nullopt;
    }
    QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(std::move(trimmed));
}

}  // namespace

bool hasKey() {
    return KeychainSecret::has(KeychainItems::doubaoVoiceService, KeychainItems::apiKeyAccount);
}

std::optional<QString> resourceIDOverride() {
    return readOverride(SettingKeys::doubaoResourceID);
}

std::optional<QString> speakerOverride() {
    return readOverride(SettingKeys::doubaoSpeaker);
}

void setResourceID(const QString& resourceID) {
    SettingKeys::doubaoResourceID.write(resourceID.trimmed());
}

void setSpeaker(const QString& speaker) {
    SettingKeys::doubaoSpeaker.write(speaker.trimmed());
}

// The marker inside the speaker's name decides: "seed-tts-2.0" with "zh_female_cancan_mars_bigtts"
// becomes "seed-tts-1.0", and a "_uranus_bigtts" speaker turns 1.0 into 2.0. Any other non-empty
// id comes back trimmed but otherwise unchanged.
QString compatibleResourceID(const QString& resourceID, const QString& speaker) {
    const QString id = resourceID.trimmed();
    const QString spk = speaker.trimmed();
    if (id == QLatin1String("seed-tts-2.0") && spk.contains(QLatin1String("_mars_bigtts"))) {
        return QStringLiteral("seed-tts-1.0");
    }
    if (id == QLatin1String("seed-tts-1.0") && spk.contains(QLatin1String("_uranus_bigtts"))) {
        return QStringLiteral("seed-tts-2.0");
    }
    return id.isEmpty() ? QString(defaultResourceID) : id;
}

}  // namespace orvik::DoubaoVoiceSettings
