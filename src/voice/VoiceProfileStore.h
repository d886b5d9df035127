#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/PetFolder.h"
#include "core/Result.h"
#include "platform/SystemVoice.h"
#include "voice/VoiceProfile.h"

namespace orvik {

// The per-pet voice file ~/.orvik/pets/<id>/voice.json, with the application's resources
// (pets/<id>/voice.json) behind it. Ids that are not safe path components have neither: they read as the
// default profile.
namespace VoiceProfileStore {

// ~/.orvik/pets/<id>/voice.json; none for an unsafe id.
std::optional<QString> diskPath(const QString& id);

// The pet's own file when it exists and holds a JSON object; none otherwise.
std::optional<VoiceProfile> loadFromDisk(const QString& id);

// The pet's file, else <bundleRoot>/pets/<id>/voice.json, else the default profile. Never fails.
VoiceProfile load(const QString& id, const QString& bundleRoot = PetFolder::resources());

// Writes the pet's voice.json, creating its folder. Atomic: the speech front reads the file for every line
// it speaks, and a torn file would lose the cloned voice; on failure the old file stays as it was.
Result<void> save(const VoiceProfile& profile, const QString& id);

// Gives a pet the cloud voice picked for it: its own file (or the defaults, never the resources) with
// provider qwenTTS and the given voice and style, saved as above.
Result<void> applyAIPick(const QString& persona, const QString& voiceId, const QString& styleInstruction);

// The installed system voices whose language starts with "zh", in the platform's order.
QList<SystemVoiceInfo> chineseVoices();

}  // namespace VoiceProfileStore
}  // namespace orvik
