/*
 * Ties the JSON form of a voice profile to a pet's folder through PetFolder. Reading hands the
 * bytes to VoiceProfile::decode, and writing goes through save(). loadFromDisk() sees the pet's
 * own file alone, while load() also takes the bundled resources and ends in the defaults.
 */
#include "voice/VoiceProfileStore.h"

#include "core/PetFolder.h"

namespace orvik::VoiceProfileStore {

namespace {
const QString kFileName = QStringLiteral("voice.json");
}

std::optional<QString> diskPath(const QString& id) {
    return PetFolder(id).filePath(kFileName);
}

std::optional<VoiceProfile> loadFromDisk(const QString& id) {
    const auto bytes = PetFolder(id).readOwn(kFileName);
    return bytes ? VoiceProfile::decode(*bytes) : std::nullopt;
}

VoiceProfile load(const QString& id, const QString& bundleRoot) {
    return PetFolder(id).load(kFileName, &VoiceProfile::decode, bundleRoot).value_or(VoiceProfile{});
}

Result<void> save(const VoiceProfile& profile, const QString& id) {
    return PetFolder(id).write(kFileName, profile.encode());
}

Result<void> applyAIPick(const QString& persona, const QString& voiceId, const QString& styleInstruction) {
    // Starting from the pet's own file keeps what the pick does not touch: the system voice, rate,
    // pitch and cloned voice.
    VoiceProfile profile = loadFromDisk(persona).value_or(VoiceProfile{});
    profile.provider = VoiceProvider::qwenTTS;
    profile.aiVoice = voiceId;
    profile.styleInstruction = styleInstruction;
    return save(profile, persona);
}

QList<SystemVoiceInfo> chineseVoices() {
    QList<SystemVoiceInfo> out;
    for (const SystemVoiceInfo& voice : SystemVoice::shared().voices()) {
        // A prefix test: "zh", "zh-CN" and "zh_TW" pass, but "ZH" does not, as case counts.
        if (voice.language.startsWith(QLatin1String("zh"))) {
            out.append(voice);
        }
    }
    return out;
}

}  // namespace orvik::VoiceProfileStore
