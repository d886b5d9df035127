#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "companion/OrvikPersona.h"
#include "core/Result.h"

namespace orvik {

// The built-in and custom personas, the selection, the per-pet folder and the pictures a custom pet brings
// with it. State lives in the user defaults and the file system only. Main thread.
//
// User defaults: SettingKeys::customPersonas, legacyCustomPersona (read for migration only) and
// selectedPersona (text only; absent means "orvik").
namespace Personas {

const OrvikPersona& orvik();           // "小蓬", tier 1
const OrvikPersona& anime();           // "星野", tier 3
const QList<OrvikPersona>& presets();  // [orvik, anime]
bool isPreset(const QString& id);

// The stored custom list; migrates the legacy single persona when the list is absent or unreadable.
QList<OrvikPersona> customs();
void setCustoms(const QList<OrvikPersona>& list);

// The persona with that exact id among presets, then customs.
std::optional<OrvikPersona> find(const QString& id);
// The user's own persona with that exact id.
std::optional<OrvikPersona> findCustom(const QString& id);

// The persona with the stored selected id among presets then customs; the default pet when none matches.
OrvikPersona selected();

// ~/.orvik/pets/<id> (not created); none for an id that is not a safe path component.
std::optional<QString> petDir(const QString& id);

// Stores a finished custom pet and selects it: a blank name becomes "我的宠物", the avatar is copied into the
// pet folder, the record replaces the one with the same id (in place) or is appended. When the pet has no
// readable voice.json, `voicePick` (when given) is asked to choose a voice in the background. None, with
// nothing stored, for an unsafe id or a built-in id.
// The cloud voice pick of a newly committed pet comes from whoever owns the cloud client; it runs detached
// and applies its result through VoiceProfileStore::applyAIPick.
using VoicePickHandler = std::function<void(const OrvikPersona& persona)>;
std::optional<OrvikPersona> commitCustom(OrvikPersona persona, const VoicePickHandler& voicePick = {});

// Removes the custom pet, resets the selection to "orvik" when it was selected, and removes its folder. Ids
// that are unsafe or belong to a built-in are refused (nothing changes).
void deleteCustom(const QString& id);

// Change one field of the custom persona with that id, exactly as given; nothing happens for other ids.
void rename(const QString& id, const QString& name);
void updateCharacter(const QString& id, const QString& character);

// Removes the folder of a pet whose creation was abandoned ("custom-…"); a committed pet, a built-in one and
// any other id keep their folder.
void discardPending(const QString& id);

// Writes avatar.png into the pet folder atomically; its path, or why the write failed.
Result<QString> writeAvatarData(const QByteArray& data, const QString& personaId);

// Stores picture bytes as <pending>/<prefix>-<UUID>.<ext> ("png" for a blank extension); the path, or a
// failure when there is no data folder, the name would not be a plain file name, or the write failed.
Result<QString> savePendingImage(const QByteArray& data, const QString& preferredExtension,
                                 const QString& prefix);

// Copies a file into the pet folder as <basename>.<source extension or "png">, written whole or not at all;
// `bytes`, when given, are the source's content as the caller read it. A source in the pending folder is
// removed after a successful copy. The destination, or a failure when the source is missing or the copy
// failed.
Result<QString> persistFile(const QString& source, const QString& personaId, const QString& basename,
                            const std::optional<QByteArray>& bytes = std::nullopt);

// <user data folder>/ai.orviklabs.orvikbay; none when the platform reports no data folder.
std::optional<QString> appSupportDir();
// Removes the file only when it lies in the pending folder.
void cleanupPending(const QString& path);

}  // namespace Personas
}  // namespace orvik
