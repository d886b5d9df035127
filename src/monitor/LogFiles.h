#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik {

// A file's identity: the same device and inode is the same file, whatever its name; a file replaced by
// another (written elsewhere and renamed over it) has a new one.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// A log file met in a walk: its native path, modification time and size at that moment, and what tells a
// rescan whether it is still the same file with the same bytes (its identity and change times).
struct LogFile {
    std::string path;
    qint64 mtimeMs = 0;
    qint64 size = 0;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;

    QString qpath() const;
    // The same file with the same contents as far as its metadata tells: no write, replacement or truncation
    // since `other` was looked at.
    bool unchangedSince(const LogFile& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               mtimeNs == other.mtimeNs && ctimeNs == other.ctimeNs;
    }
};

// Walks of the agents' log folders. They go depth-first in the order the file system lists each folder, never
// follow a symbolic link (links are skipped) and skip hidden entries below the root; the root itself may be a
// hidden folder or a link to a folder. A root that cannot be opened gives nothing.
namespace LogFiles {

// Calls `wanted` with the name of every regular file and, when it says yes, `visit` with the file. `visit`
// returns false to end the walk. `onFolder`, when given, hears of each folder (its native path) after it was
// opened and before it is listed.
void walk(const QString& root, const std::function<bool(std::string_view name)>& wanted,
          const std::function<bool(const LogFile&)>& visit,
          const std::function<void(const std::string& folder)>& onFolder = {});

// The file at `path` as a walk would find it; none when it is gone or no longer a regular file (a link
// counts as none).
std::optional<LogFile> lookAgain(const std::string& path);
// The file `path` names, following links; none when nothing can be looked at there.
std::optional<LogFile> lookThrough(const std::string& path);

// True when `name` ends in "." + `extension` (case-sensitive) and has something before the dot.
bool hasExtension(std::string_view name, std::string_view extension);

// The first `cap` files ending in ".jsonl" and modified at or after `cutoffMs`, in walk order (not sorted).
std::vector<LogFile> recentJsonl(const QString& root, qint64 cutoffMs, std::size_t cap);
// The same choice from the files of an earlier walk.
std::vector<LogFile> recent(const std::vector<LogFile>& walked, qint64 cutoffMs, std::size_t cap);

}  // namespace LogFiles
}  // namespace orvik
