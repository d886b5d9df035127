#pragma once

#include <QString>
#include <optional>

#include "core/Result.h"
#include "pet/PetPack.h"

namespace orvik {

// Where pet packs live: the pet folder ~/.orvik/pets/<id>/manifest.json first, the application's resources
// (pets/<id>/manifest.json) second (see PetFolder). Nothing is cached, so a save is seen by the very next
// load.
namespace PetPackStore {

// The manifest path in the pet folder; none when the id is not a safe path component.
std::optional<QString> manifestPath(const QString& personaId);

// Pet folder first, then the application's resources. A pet-folder manifest that decodes (even `{}`) hides
// the resource one; a missing or undecodable file falls through. An unsafe id gives none.
std::optional<PetPack> load(const QString& personaId);

// The manifest at <bundleRoot>/<prefix>pets/<personaId>/manifest.json, e.g.
// loadBundle(PetFolder::resources(), id).
std::optional<PetPack> loadBundle(const QString& bundleRoot, const QString& personaId,
                                  const QString& prefix = {});

// Writes the pack as the pet's manifest, replacing the old one atomically (readers see old or new, never a
// mixture). Creates the pet folder. When nothing was written the old manifest is intact.
Result<void> save(const PetPack& pack, const QString& personaId);

}  // namespace PetPackStore
}  // namespace orvik
