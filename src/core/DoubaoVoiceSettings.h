#pragma once

#include <QLatin1String>
#include <QString>
#include <optional>

namespace orvik::DoubaoVoiceSettings {

// What the speech layer uses, and the settings show, when no override, environment or key file gives one.
inline constexpr QLatin1String defaultResourceID{"seed-tts-1.0"};
inline constexpr QLatin1String defaultSpeaker{"zh_female_cancan_mars_bigtts"};

// Whether the user's own Doubao speech key is stored.
bool hasKey();

// The user's overrides, trimmed; none when absent or blank. A stored number counts as its text.
std::optional<QString> resourceIDOverride();
std::optional<QString> speakerOverride();
// Store an override, trimmed; a blank text is stored as empty, which reads as no override.
void setResourceID(const QString& resourceID);
void setSpeaker(const QString& speaker);

// The resource id to send for a speaker: the 1.0 and 2.0 speech models each accept only their own speakers,
// so a mismatching pair is corrected; an empty resource id gives the default.
QString compatibleResourceID(const QString& resourceID, const QString& speaker);

}  // namespace orvik::DoubaoVoiceSettings
