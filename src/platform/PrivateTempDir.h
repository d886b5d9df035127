#pragma once

#include <QString>
#include <optional>

namespace orvik {

// The user's own folder for temporary files of pet generation and creation (downloaded clips, restyled
// pictures, frames waiting to be written): <temp>/orvik-<uid>, a directory owned by the user with mode 0700.
// Other users share the temporary folder, so a name they took first (a link, a file, a folder of theirs) is
// never used: the process then makes a fresh private folder of its own and keeps it.
namespace PrivateTempDir {

// The folder, created when missing; none when no private folder can be made (also when the temporary
// folder itself is missing).
std::optional<QString> path();
// <folder>/<name>; none when `name` is not one plain file name or there is no folder.
std::optional<QString> filePath(const QString& name);

}  // namespace PrivateTempDir
}  // namespace orvik
