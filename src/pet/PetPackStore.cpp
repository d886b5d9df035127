/*
 * Connects the pack codec to a pet's folder: each function builds a PetFolder from the persona id
 * and gives it the same manifest name, leaving paths and file access to PetFolder and the
 * conversion to PetPack.
 */
#include "pet/PetPackStore.h"

#include "core/PetFolder.h"

namespace orvik::PetPackStore {

namespace {
const QString kManifest = QStringLiteral("manifest.json");
}

std::optional<QString> manifestPath(const QString& personaId) {
    return PetFolder(personaId).filePath(kManifest);
}

std::optional<PetPack> load(const QString& personaId) {
    return PetFolder(personaId).load(kManifest, &PetPack::decode);
}

std::optional<PetPack> loadBundle(const QString& bundleRoot, const QString& personaId,
                                  const QString& prefix) {
    const auto bytes = PetFolder(personaId).readResource(kManifest, bundleRoot, prefix);
    // Unreadable and undecodable manifests both come back as none.
    return bytes ? PetPack::decode(*bytes) : std::nullopt;
}

Result<void> save(const PetPack& pack, const QString& personaId) {
    return PetFolder(personaId).write(kManifest, pack.encode());
}

}  // namespace orvik::PetPackStore
