/*
 * Builds the paths of the data folder and creates its folders and inbox with private permissions.
 * The path functions only join strings and touch no disk, while ensure() and ensurePetDir() create
 * things, and both ask usable() before they do. usable() wraps problem() and adds the warning.
 */
#include "platform/OrvikHome.h"

#include <QFile>
#include <QFileInfo>
#include <mutex>

#include "platform/Files.h"
#include "platform/UserHome.h"

namespace orvik::OrvikHome {

QString dir() {
    return UserHome::path() + QStringLiteral("/.orvik");
}

QString path(const QString& relative) {
    return dir() + QLatin1Char('/') + relative;
}

QString inboxPath() {
    return path(QStringLiteral("inbox.jsonl"));
}

QString decisionsDir() {
    return path(QStringLiteral("decisions"));
}

QString petsDir() {
    return path(QStringLiteral("pets"));
}

std::optional<QString> petDir(const QString& personaId) {
    if (!isSafePathComponent(personaId)) {
        return std::nullopt;
    }
    return petsDir() + QLatin1Char('/') + personaId;
}

std::optional<QString> problem() {
    for (const QString& folder : {dir(), decisionsDir()}) {
        const QFileInfo info(folder);
        // exists() follows links and is false for a dangling one, so the link test sends that case
        // on to the check below instead of treating it as missing.
        if (!info.exists() && !info.isSymLink()) {
            continue;  // ours to create
        }
        if (auto why = ownFolderProblem(folder, /*othersMayRead=*/true)) {
            return why;
        }
    }
    return std::nullopt;
}

bool usable() {
    const auto why = problem();
    if (why) {
        // Every caller asks again on each use: the same refusal is said once, a new one again.
        static std::mutex mutex;
        static QString said;
        const std::lock_guard lock(mutex);
        // Reasons A, A, B, A give three warnings. The text is not cleared when the folder becomes
        // usable, so the same reason returning later stays silent.
        if (said != *why) {
            said = *why;
            qWarning("[HOME] not using the data folder: %s", qPrintable(*why));
        }
    }
    return !why;
}

std::optional<QString> ensurePetDir(const QString& personaId) {
    const auto pet = petDir(personaId);
    // The order matters: the id and the data folder are checked before anything is created, then
    // each parent is made before its child.
    if (!pet || !usable() || !ensurePrivateDir(dir()) || !ensurePrivateDir(petsDir()) ||
        !ensurePrivateDir(*pet)) {
        return std::nullopt;
    }
    return pet;
}

// Neither folder nor file is created here; a caller about to write needs ensurePetDir() first.
std::optional<QString> petFile(const QString& personaId, const QString& name) {
    const auto folder = petDir(personaId);
    if (!folder || !isSafePathComponent(name)) {
        return std::nullopt;
    }
    return *folder + QLatin1Char('/') + name;
}

bool ensure() {
    // The inbox carries the commands agents run, which can hold secrets: keep it all private to the user.
    if (!usable() || !ensurePrivateDir(dir()) || !ensurePrivateDir(decisionsDir())) {
        return false;
    }
    const QString inbox = inboxPath();
    if (!QFile::exists(inbox)) {
        QFile file(inbox);
        // Append keeps Qt from truncating the file, so lines written by another process since the
        // existence check survive.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            return false;
        }
        file.close();
    }
    // Applied on every call, so an inbox that already existed with wider permissions is narrowed
    // too; failing to do so makes the whole call fail.
    return QFile::setPermissions(inbox, QFile::ReadOwner | QFile::WriteOwner);
}

}  // namespace orvik::OrvikHome
