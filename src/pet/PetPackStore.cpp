#include "pet/PetPackStore.h"

#include <QFileDevice>

#include "platform/Files.h"
#include "platform/OrvikHome.h"

namespace orvik::PetPackStore {

namespace {
const QString kManifest = QStringLiteral("manifest.json");
}

QString appBundle() {
    return QStringLiteral(":");
}

std::optional<QString> manifestPath(const QString& personaId) {
    return OrvikHome::petFile(personaId, kManifest);
}

std::optional<PetPack> load(const QString& personaId) {
    if (const auto path = manifestPath(personaId)) {
        if (const auto bytes = readFile(*path)) {
            if (auto pack = PetPack::decode(*bytes)) {
                return pack;
            }
        }
    }
    return loadBundle(appBundle(), personaId);
}

std::optional<PetPack> loadBundle(const QString& bundleRoot, const QString& personaId,
                                  const QString& prefix) {
    if (!isSafePathComponent(personaId)) {
        return std::nullopt;
    }
    const QString path = bundleRoot + QLatin1Char('/') + prefix + QStringLiteral("pets/") + personaId +
                         QLatin1Char('/') + kManifest;
    const auto bytes = readFile(path);
    return bytes ? PetPack::decode(*bytes) : std::nullopt;
}

bool save(const PetPack& pack, const QString& personaId) {
    if (!isSafePathComponent(personaId)) {
        return false;
    }
    // The data folder is private; a folder that cannot be made shows up as a failed write below.
    const auto dir = OrvikHome::ensurePetDir(personaId).value_or(*OrvikHome::petDir(personaId));
    return writeFileAtomic(dir + QLatin1Char('/') + kManifest, pack.encode(),
                           QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace orvik::PetPackStore
