#include "platform/LoadableModule.h"

#include <dlfcn.h>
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
    void* handle = nullptr;
    QString why;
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

Loaded open(const QString& fileName) {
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
        void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_LAZY | RTLD_LOCAL);
        if (handle) {
            return {handle, QString()};
        }
        tried.append(QString::fromLocal8Bit(::dlerror()));
    }
    if (tried.isEmpty()) {
        return {nullptr,
                QStringLiteral("%1 is in none of %2").arg(fileName, searchPath().join(QStringLiteral(", ")))};
    }
    return {nullptr, tried.join(QStringLiteral("; "))};
}

}  // namespace

QStringList searchPath() {
    QStringList folders;
    // The installed layout: <prefix>/bin/orvik and its modules under <prefix>/lib/orvik.
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!program.isEmpty()) {
        const QString folder = QFileInfo(program).absolutePath();
        // The picture reader is installed among the modules.
        if (folder.endsWith(QStringLiteral("/" ORVIK_MODULE_INSTALL_DIR))) {
            folders.append(folder);
        }
        folders.append(
            QDir::cleanPath(folder + QStringLiteral("/../") + QStringLiteral(ORVIK_MODULE_INSTALL_DIR)));
    }
    folders.append(QStringLiteral(ORVIK_MODULE_BUILD_DIR));
    return folders;
}

void* entry(const QString& fileName, const char* symbol, QString* why) {
    std::lock_guard guard(lock());
    auto it = modules().find(fileName);
    if (it == modules().end()) {
        it = modules().emplace(fileName, open(fileName)).first;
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
    Loaded& module = modules()[fileName];
    if (!module.said) {
        module.said = true;
        qWarning("[MODULE] not used: %s was built for another version of the program", qPrintable(fileName));
    }
}

}  // namespace orvik::LoadableModule
