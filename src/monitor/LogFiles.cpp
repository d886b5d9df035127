/*
 * Walks a folder tree through open directory descriptors and turns the stat data of the files it
 * meets into LogFile records. The public walk opens the root and hands the descriptor to a
 * recursive helper, which filters by name and passes matches to the visitor; a false from the
 * visitor travels back up through the recursion and ends the walk. One selection of recent files
 * runs on such a walk, the other on a list gathered earlier, and two lookups renew a single record
 * by its path.
 */
#include "monitor/LogFiles.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvik {

QString LogFile::qpath() const {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

namespace LogFiles {

namespace {

qint64 nanoseconds(const struct timespec& t) {
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

LogFile logFile(std::string path, const struct stat& st) {
#if defined(__APPLE__)
    const struct timespec& mtime = st.st_mtimespec;
    const struct timespec& ctime = st.st_ctimespec;
#else
    const struct timespec& mtime = st.st_mtim;
    const struct timespec& ctime = st.st_ctim;
#endif
    LogFile file;
    file.path = std::move(path);
    // Whole milliseconds, rounded down, serve the cutoff comparisons: 5 s and 1,999,999 ns become
    // 5001. The nanosecond fields keep the full precision that unchangedSince compares.
    file.mtimeMs = qint64(mtime.tv_sec) * 1000 + mtime.tv_nsec / 1'000'000;
    file.size = qint64(st.st_size);
    file.device = quint64(st.st_dev);
    file.inode = quint64(st.st_ino);
    file.mtimeNs = nanoseconds(mtime);
    file.ctimeNs = nanoseconds(ctime);
    return file;
}

// Walks the open folder `dirFd` (taken over and closed); false when the visitor ended the walk.
using FolderHandler = std::function<void(const std::string&)>;

bool walkFolder(int dirFd, const std::string& path, const std::function<bool(std::string_view)>& wanted,
                const std::function<bool(const LogFile&)>& visit, const FolderHandler& onFolder) {
    // On success the stream owns the descriptor and closedir releases it; on failure it is still
    // ours and has to be closed by hand.
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        // A folder that cannot be listed counts as empty, so the walk goes on with its siblings.
        return true;
    }
    if (onFolder) {
        onFolder(path);
    }
    bool go = true;
    while (go) {
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            break;
        }
        const std::string_view name(entry->d_name);
        // Letting "." or ".." through would make the recursion revisit the same folders.
        if (name.empty() || name.front() == '.') {
            continue;  // hidden entries, "." and ".."
        }
        const unsigned char type = entry->d_type;
        if (type == DT_LNK) {
            continue;
        }
        if (type == DT_DIR) {
            // Opening relative to the parent's descriptor with O_NOFOLLOW refuses an entry that
            // became a link after it was listed. Each level of nesting keeps one descriptor open
            // until its folder is done.
            const int child =
                ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                go = walkFolder(child, path + '/' + entry->d_name, wanted, visit, onFolder);
            }
            continue;
        }
        if (type != DT_REG && type != DT_UNKNOWN) {
            continue;
        }
        // The name is tested before the stat, so unwanted files cost no further system call.
        if (type == DT_REG && !wanted(name)) {
            continue;
        }
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        // Reached when the file system reports no entry type, or when the entry changed since it
        // was listed; the stat then decides.
        if (S_ISDIR(st.st_mode)) {
            const int child =
                ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                go = walkFolder(child, path + '/' + entry->d_name, wanted, visit, onFolder);
            }
            continue;
        }
        // For an entry of unknown type the name test waits until here, so `wanted` is asked about
        // regular files only.
        if (!S_ISREG(st.st_mode) || (type == DT_UNKNOWN && !wanted(name))) {
            continue;
        }
        go = visit(logFile(path + '/' + entry->d_name, st));
    }
    ::closedir(dir);
    return go;
}

}  // namespace

void walk(const QString& root, const std::function<bool(std::string_view)>& wanted,
          const std::function<bool(const LogFile&)>& visit, const FolderHandler& onFolder) {
    const QByteArray native = QFile::encodeName(root);
    // O_NOFOLLOW is left out on purpose here: the root may itself be a link to a folder.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    walkFolder(fd, native.toStdString(), wanted, visit, onFolder);
}

std::optional<LogFile> lookAgain(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return logFile(path, st);
}

// Unlike lookAgain this does not check the file type, so a folder yields a record too.
std::optional<LogFile> lookThrough(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return logFile(path, st);
}

bool hasExtension(std::string_view name, std::string_view extension) {
    // The extra 1 is the dot: for "jsonl" a name needs at least 7 characters, so "a.jsonl" passes
    // and ".jsonl" does not.
    return name.size() > extension.size() + 1 && name.ends_with(extension) &&
           name[name.size() - extension.size() - 1] == '.';
}

std::vector<LogFile> recentJsonl(const QString& root, qint64 cutoffMs, std::size_t cap) {
    std::vector<LogFile> files;
    // The visitor compares with the cap only after adding a file, so a cap of 0 would otherwise
    // still return one.
    if (cap == 0) {
        return files;
    }
    walk(
        root, [](std::string_view name) { return hasExtension(name, "jsonl"); },
        [&](const LogFile& file) {
            if (file.mtimeMs >= cutoffMs) {
                files.push_back(file);
            }
            return files.size() < cap;
        });
    return files;
}

std::vector<LogFile> recent(const std::vector<LogFile>& walked, qint64 cutoffMs, std::size_t cap) {
    std::vector<LogFile> files;
    for (const LogFile& file : walked) {
        if (files.size() >= cap) {
            break;
        }
        if (file.mtimeMs >= cutoffMs) {
            files.push_back(file);
        }
    }
    return files;
}

}  // namespace LogFiles
}  // namespace orvik
