/*
 * Installs the two hook scripts from the program's resources into the data folder and builds the
 * shell command that runs them. install() copies both texts to the paths from hookPath() and
 * permPath(); command() quotes the same kind of path for the shell and adds a tag.
 */
#include "monitor/HookScript.h"

#include <QFile>
#include <QFileDevice>

#include "platform/Files.h"
#include "platform/OrvikHome.h"

namespace orvik::HookScript {

namespace {

// The scripts live in a private folder; only the user's own agents need to run them.
constexpr QFileDevice::Permissions kScriptMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

Result<void> writeScript(const QString& path, const QByteArray& text) {
    if (!writeFileAtomic(path, text, kScriptMode)) {
        return Error{ErrorSource::file, 0, QStringLiteral("cannot write %1").arg(path)};
    }
    return {};
}

// The scripts are files under resources/hooks/, compiled into the program.
QByteArray resourceScript(const char* name) {
    return readFile(QStringLiteral(":/hooks/") + QLatin1String(name)).value_or(QByteArray());
}

bool isBareShellWord(const QString& path) {
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                           u == u'/' || u == u'.' || u == u'_' || u == u'-';
        if (!plain) {
            return false;
        }
    }
    // An empty path is not bare: it has to become '' or the word would vanish from the command
    // line.
    return !path.isEmpty();
}

}  // namespace

QByteArray body() {
    return resourceScript(kHookName);
}

QByteArray permBody() {
    return resourceScript(kPermName);
}

QString hookPath() {
    return OrvikHome::path(QString::fromLatin1(kHookName));
}

QString permPath() {
    return OrvikHome::path(QString::fromLatin1(kPermName));
}

Result<QString> install() {
    // Asked before anything is created, so a data folder with a problem is reported and not
    // touched here.
    if (const auto why = OrvikHome::problem()) {
        return Error{ErrorSource::file, 0, *why};
    }
    OrvikHome::ensure();
    if (auto written = writeScript(hookPath(), body()); !written) {
        return written.error();
    }
    // If this write fails, hook.sh has already been replaced, so alreadyInstalled() can be true
    // after a failed install.
    if (auto written = writeScript(permPath(), permBody()); !written) {
        return written.error();
    }
    return hookPath();
}

bool alreadyInstalled() {
    return QFile::exists(hookPath());
}

QString shellQuoted(const QString& path) {
    if (isBareShellWord(path)) {
        return path;
    }
    QString quoted = path;
    // Nothing can be escaped inside single quotes, so each quote closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Only the path is quoted; the tag goes in as it is and must be a plain shell word.
QString command(const QString& script, const QString& tag) {
    return shellQuoted(OrvikHome::path(script)) + QLatin1Char(' ') + tag;
}

QString hookCommand(const QString& tag) {
    return command(QString::fromLatin1(kHookName), tag);
}

}  // namespace orvik::HookScript
