#pragma once

#include <QString>
#include <optional>

namespace orvik {

// The data folder ~/.orvik/ and the well-known entries in it. Home is UserHome::path() ($HOME unless that is
// unset or empty), so tests that move HOME move it all.
namespace OrvikHome {

QString dir();  // <home>/.orvik
QString path(const QString& relative);
QString inboxPath();     // inbox.jsonl
QString decisionsDir();  // decisions/
QString petsDir();       // pets/
// pets/<id>; none when `personaId` is not a safe path component.
std::optional<QString> petDir(const QString& personaId);
// pets/<id>/<name>; none when either is not a safe path component.
std::optional<QString> petFile(const QString& personaId, const QString& name);
// Creates pets/<id> and its parents, each private (0700), and returns its path; none when the id is not a
// safe path component or a folder could not be made.
std::optional<QString> ensurePetDir(const QString& personaId);

// Creates the data folder and decisions/ (0700) and an empty inbox (0600) when missing. False, writing
// nothing, when the data folder may not be used (see usable()).
bool ensure();

// Why the data folder may not be used, or none when it may: it must be missing (we create it) or a real
// folder of this user that nobody else can write to, as must decisions/ in it. A symbolic link to someone
// else's folder, or a folder another user made first, would let them read the agents' commands and answer
// their permission requests.
std::optional<QString> problem();
// True when the folder may be used; a refusal is said once on standard error ("[HOME] ..."), and again only
// when the reason changes.
bool usable();

}  // namespace OrvikHome
}  // namespace orvik
