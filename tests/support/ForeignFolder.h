#pragma once

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QString>

namespace orvik::test {

// The ways another local user could hand us a folder that must not be trusted: a link to a folder of theirs,
// a folder anyone may write to, and a folder that belongs to someone else.
enum class Foreign { link, openToAll, otherOwner };
inline constexpr Foreign kForeignKinds[] = {Foreign::link, Foreign::openToAll, Foreign::otherOwner};

// Makes `path` a folder of that kind; a link points to `theirs`, made as needed. False when this user cannot
// make it here: only root can give a folder to someone else.
inline bool makeForeign(Foreign kind, const QString& path, const QString& theirs) {
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
        case Foreign::link:
            return QDir().mkpath(theirs) && QFile::link(theirs, path);
        case Foreign::openToAll:
            return QDir().mkpath(path) && ::chmod(native.constData(), 0777) == 0;
        case Foreign::otherOwner:
            return ::geteuid() == 0 && QDir().mkpath(path) && ::chown(native.constData(), 65534, 65534) == 0;
    }
    return false;
}

}  // namespace orvik::test
