#pragma once

#include <QString>
#include <optional>

#include "pet/PetPack.h"

namespace orvik {

// Where pet packs live: the pet folder ~/.orvik/pets/<id>/manifest.json first, the application's resources
// (pets/<id>/manifest.json) second. Nothing is cached, so a save is seen by the very next load.
namespace PetPackStore {

// The root of the application's own resources, as passed to loadBundle.
QString appBundle();

// The manifest path in the pet folder; none when the id is not a safe path component.
std::optional<QString> manifestPath(const QString& personaId);

// Pet folder first, then the application's resources. A pet-folder manifest that decodes (even `{}`) hides
// the resource one; a missing or undecodable file falls through. An unsafe id gives none.
std::optional<PetPack> load(const QString& personaId);

// The manifest at <bundleRoot>/<prefix>pets/<personaId>/manifest.json, e.g. loadBundle(appBundle(), id).
std::optional<PetPack> loadBundle(const QString& bundleRoot, const QString& personaId,
                                  const QString& prefix = {});

// Writes the pack as the pet's manifest, replacing the old one atomically (readers see old or new, never a
// mixture). Creates the pet folder. Returns false when nothing was written; the old manifest is then intact.
bool save(const PetPack& pack, const QString& personaId);

}  // namespace PetPackStore
}  // namespace orvik
