#include "platform/OrvikHome.h"

#include <QFile>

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

std::optional<QString> ensurePetDir(const QString& personaId) {
    const auto pet = petDir(personaId);
    if (!pet || !ensurePrivateDir(dir()) || !ensurePrivateDir(petsDir()) || !ensurePrivateDir(*pet)) {
        return std::nullopt;
    }
    return pet;
}

std::optional<QString> petFile(const QString& personaId, const QString& name) {
    const auto folder = petDir(personaId);
    if (!folder || !isSafePathComponent(name)) {
        return std::nullopt;
    }
    return *folder + QLatin1Char('/') + name;
}

bool ensure() {
    // The inbox carries the commands agents run, which can hold secrets: keep it all private to the user.
    if (!ensurePrivateDir(dir()) || !ensurePrivateDir(decisionsDir())) {
        return false;
    }
    const QString inbox = inboxPath();
    if (!QFile::exists(inbox)) {
        QFile file(inbox);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            return false;
        }
        file.close();
    }
    return QFile::setPermissions(inbox, QFile::ReadOwner | QFile::WriteOwner);
}

}  // namespace orvik::OrvikHome
