/*
 * Finds a named shared module in a fixed list of folders, checks who could have changed it, opens
 * it and hands out symbols from it. A request enters through entry(), which looks in a map kept
 * for the process. On a miss it runs find(), which takes the folders from searchPath() and passes
 * each candidate file to open(), and that asks distrusted() before dlopen. One mutex guards the
 * map for entry() and refuse() and stays held while a module loads.
 */
#include "platform/LoadableModule.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtGlobal>
#include <map>
#include <mutex>

namespace orvik::LoadableModule {

namespace {

struct Loaded {
    // Null once the search has failed; `why` then holds the reason, and is empty for a module that
    // loaded.
    void* handle = nullptr;
    QString why;
    // Shared by entry() and refuse(), so a module gets one warning in all, whichever of them
    // speaks first.
    bool said = false;
};

std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
}

// Every module asked for, loaded or not: a module that failed once is not searched for again on every call.
std::map<QString, Loaded>& modules() {
    static std::map<QString, Loaded> loaded;
    return loaded;
}

// The first folder whose file opens wins. A file that is present but refused or unloadable adds
// its reason and the search goes on, so a later folder can still supply the module.
Loaded find(const QString& fileName) {
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/'))) {
        return {nullptr, QStringLiteral("not a module name: %1").arg(fileName)};
    }
    QStringList tried;
    for (const QString& folder : searchPath()) {
        const QString path = QDir(folder).filePath(fileName);
        // Only a regular file: opening a pipe put in its place would block.
        if (!QFileInfo(path).isFile()) {
            continue;
        }
        QString why;
        if (void* handle = open(path, &why)) {
            return {handle, QString()};
        }
        tried.append(why);
    }
    // Empty means no folder held such a file, as opposed to files that were found and failed.
    if (tried.isEmpty()) {
        return {nullptr,
                QStringLiteral("%1 is in none of %2").arg(fileName, searchPath().join(QStringLiteral(", ")))};
    }
    return {nullptr, tried.join(QStringLiteral("; "))};
}

// Whether the program lies in the tree it was built in: the build tree as it was named and as it is now.
bool insideBuildTree(const QString& program) {
    const QString path = QDir::cleanPath(program);
    const QString named = QDir::cleanPath(QStringLiteral(ORVIK_BUILD_TREE));
    const QString now = QDir(named).canonicalPath();
    // The added slash keeps a sibling out: /src/build must not match /src/build2/orvik.
    return path.startsWith(named + QLatin1Char('/')) ||
           (!now.isEmpty() && path.startsWith(now + QLatin1Char('/')));
}

}  // namespace

QStringList searchPath() {
    return searchPath(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
}

QStringList searchPath(const QString& program) {
    QStringList folders;
    if (program.isEmpty()) {
        return folders;
    }
    // The installed layout: <prefix>/bin/orvik and its modules under <prefix>/lib/orvik.
    const QString folder = QFileInfo(program).absolutePath();
    // The picture reader is installed among the modules.
    if (folder.endsWith(QStringLiteral("/" ORVIK_MODULE_INSTALL_DIR))) {
        // With an install folder of lib/orvik, a program in /usr/lib/orvik gets that folder first;
        // one in /usr/bin gets only /usr/bin/../lib/orvik, cleaned to /usr/lib/orvik.
        folders.append(folder);
    }
    folders.append(
        QDir::cleanPath(folder + QStringLiteral("/../") + QStringLiteral(ORVIK_MODULE_INSTALL_DIR)));
    if (insideBuildTree(program)) {
        folders.append(QStringLiteral(ORVIK_MODULE_BUILD_DIR));
    }
    return folders;
}

std::optional<QString> distrusted(const QString& path) {
    const QString file = QFileInfo(path).canonicalFilePath();
    if (file.isEmpty()) {
        return QStringLiteral("%1 cannot be found").arg(path);
    }
    const uid_t me = ::geteuid();
    // Only the file and the folder directly holding it are examined, not the folders further up.
    for (const QString& each : {file, QFileInfo(file).absolutePath()}) {
        struct stat status {};
        if (::stat(QFile::encodeName(each).constData(), &status) != 0) {
            return QStringLiteral("%1 cannot be looked at").arg(each);
        }
        if (status.st_uid != me && status.st_uid != 0) {
            return QStringLiteral("%1 belongs to another user (uid %2)").arg(each).arg(status.st_uid);
        }
        // Mode 0755 passes, while 0775 has the group write bit (0020) set and is refused.
        if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            return QStringLiteral("%1 may be written by other users (mode %2)")
                .arg(each)
                .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
        }
    }
    return std::nullopt;
}

void* open(const QString& path, QString* why) {
    QString reason;
    void* handle = nullptr;
    // The file looked at is the file opened, not a link that may have been turned elsewhere since.
    const QString file = QFileInfo(path).canonicalFilePath();
    if (const std::optional<QString> refused = distrusted(file.isEmpty() ? path : file)) {
        reason = *refused;
        qWarning("[MODULE] refused %s: %s", qPrintable(path), qPrintable(reason));
    } else {
        handle = ::dlopen(QFile::encodeName(file).constData(), RTLD_LAZY | RTLD_LOCAL);
        if (!handle) {
            // dlerror() describes the latest failure, so it is read before any other dl call can
            // replace it.
            reason = QString::fromLocal8Bit(::dlerror());
        }
    }
    if (why) {
        *why = reason;
    }
    return handle;
}

void* entry(const QString& fileName, const char* symbol, QString* why) {
    std::lock_guard guard(lock());
    auto it = modules().find(fileName);
    if (it == modules().end()) {
        // The result is stored even when the search failed. The mutex is not recursive, so code
        // that runs while a module loads must not call entry() or refuse().
        it = modules().emplace(fileName, find(fileName)).first;
    }
    Loaded& module = it->second;
    void* address = nullptr;
    QString reason = module.why;
    if (module.handle) {
        address = ::dlsym(module.handle, symbol);
        if (!address) {
            reason = QStringLiteral("%1 has no %2").arg(fileName, QString::fromLatin1(symbol));
        }
    }
    if (!address) {
        if (!module.said) {
            module.said = true;
            qWarning("[MODULE] not loaded: %s", qPrintable(reason));
        }
        if (why) {
            *why = reason;
        }
    }
    return address;
}

void refuse(const QString& fileName) {
    std::lock_guard guard(lock());
    // Call this after entry() for the same name: for an unknown name the lookup inserts an empty
    // record, which entry() would later take as a failed load without searching.
    Loaded& module = modules()[fileName];
    if (!module.said) {
        module.said = true;
        qWarning("[MODULE] not used: %s was built for another version of the program", qPrintable(fileName));
    }
}

}  // namespace orvik::LoadableModule
