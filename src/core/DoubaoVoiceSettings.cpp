#include "core/DoubaoVoiceSettings.h"

#include "core/KeychainSecret.h"
#include "core/Setting.h"
#include "platform/UserDefaults.h"

namespace orvik::DoubaoVoiceSettings {

namespace {

std::optional<QString> readOverride(const QString& key) {
    const auto text = Setting::text(key);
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
    return readOverride(resourceIDKey);
}

std::optional<QString> speakerOverride() {
    return readOverride(speakerKey);
}

void setResourceID(const QString& resourceID) {
    UserDefaults::shared().set(resourceIDKey, resourceID.trimmed());
}

void setSpeaker(const QString& speaker) {
    UserDefaults::shared().set(speakerKey, speaker.trimmed());
}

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
