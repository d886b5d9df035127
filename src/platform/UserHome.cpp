/*
 * Finds the home folder from the environment first and the account's password entry second, and
 * can write the second answer back into HOME. Nothing is cached, so each call sees the current
 * environment.
 */
#include "platform/UserHome.h"

#include <pwd.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <vector>

#include "platform/Env.h"

namespace orvik::UserHome {

namespace {

QString accountHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? std::size_t(size) : std::size_t(16384));
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives a return of 0 and a null `found`, so both are checked.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || *found->pw_dir == '\0') {
        return {};
    }
    // `pw_dir` points into `buffer`, so it is converted before that is freed.
    return QFile::decodeName(found->pw_dir);
}

}  // namespace

QString path() {
    if (const auto home = Env::nonEmpty("HOME")) {
        return QDir::cleanPath(*home);
    }
    const QString account = accountHome();
    return account.isEmpty() ? QDir::homePath() : QDir::cleanPath(account);
}

void adoptIntoEnvironment() {
    if (Env::nonEmpty("HOME")) {
        return;
    }
    const QString account = accountHome();
    if (!account.isEmpty()) {
        qputenv("HOME", QFile::encodeName(account));
    }
}

}  // namespace orvik::UserHome
