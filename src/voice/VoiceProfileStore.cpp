#include "voice/VoiceProfileStore.h"

#include "core/PetFolder.h"
#include "platform/Files.h"
#include "platform/OrvikHome.h"

namespace orvik::VoiceProfileStore {

namespace {
const QString kFileName = QStringLiteral("voice.json");
}

QString appBundle() {
    return QStringLiteral(":");
}

std::optional<QString> diskURL(const QString& id) {
    return OrvikHome::petFile(id, kFileName);
}

std::optional<VoiceProfile> loadFromDisk(const QString& id) {
    const auto path = diskURL(id);
    if (!path) {
        return std::nullopt;
    }
    const auto bytes = readFile(*path);
    return bytes ? VoiceProfile::decode(*bytes) : std::nullopt;
}

VoiceProfile load(const QString& id, const QString& bundleRoot) {
    if (const auto own = loadFromDisk(id)) {
        return *own;
    }
    if (isSafePathComponent(id)) {
        const QString resource = bundleRoot + QStringLiteral("/pets/") + id + QLatin1Char('/') + kFileName;
        if (const auto bytes = readFile(resource)) {
            if (const auto shipped = VoiceProfile::decode(*bytes)) {
                return *shipped;
            }
        }
    }
    return VoiceProfile{};
}

Result<void> save(const VoiceProfile& profile, const QString& id) {
    return PetFolder(id).write(kFileName, profile.encode());
}

Result<void> applyAIPick(const QString& persona, const QString& voiceId, const QString& styleInstruction) {
    VoiceProfile profile = loadFromDisk(persona).value_or(VoiceProfile{});
    profile.provider = VoiceProvider::qwenTTS;
    profile.aiVoice = voiceId;
    profile.styleInstruction = styleInstruction;
    return save(profile, persona);
}

QList<SystemVoiceInfo> chineseVoices() {
    QList<SystemVoiceInfo> out;
    for (const SystemVoiceInfo& voice : SystemVoice::shared().voices()) {
        if (voice.language.startsWith(QLatin1String("zh"))) {
            out.append(voice);
        }
    }
    return out;
}

}  // namespace orvik::VoiceProfileStore
