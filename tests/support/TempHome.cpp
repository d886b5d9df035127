/*
 * Points the home, XDG and temporary folder variables into one private folder and shares a
 * defaults store kept there. The initializer list reads the old values before the constructor body
 * overwrites them, and the destructor puts them back. The file helpers end the program on failure,
 * so a test never runs on with a missing input.
 */
#include "TempHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace orvik::test {

TempHome::TempHome()
    : oldHome_(qgetenv("HOME")),
      oldConfig_(qgetenv("XDG_CONFIG_HOME")),
      oldData_(qgetenv("XDG_DATA_HOME")),
      oldCache_(qgetenv("XDG_CACHE_HOME")),
      oldTmp_(qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt) {
    qputenv("HOME", dir_.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (dir_.path() + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (dir_.path() + "/.cache").toUtf8());
    // Temporary files too: test programs run side by side, and the private temporary folder is per user.
    QDir().mkpath(dir_.path() + "/tmp");
    qputenv("TMPDIR", (dir_.path() + "/tmp").toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    defaults_ = std::make_unique<UserDefaults>(dir_.path() + "/.config/orvik/defaults.json");
    UserDefaults::setShared(defaults_.get());
}

TempHome::~TempHome() {
    // Unshared while the store still exists: defaults_ is destroyed only after this body.
    UserDefaults::setShared(nullptr);
    qputenv("HOME", oldHome_);
    qputenv("XDG_CONFIG_HOME", oldConfig_);
    qputenv("XDG_DATA_HOME", oldData_);
    qputenv("XDG_CACHE_HOME", oldCache_);
    // An unset TMPDIR is removed again, not left as an empty string.
    if (oldTmp_) {
        qputenv("TMPDIR", *oldTmp_);
    } else {
        qunsetenv("TMPDIR");
    }
}

QString TempHome::file(const QString& relative) const {
    return dir_.path() + QLatin1Char('/') + relative;
}

QString TempHome::write(const QString& relative, const QByteArray& bytes) const {
    const QString path = file(relative);
    // Opening a file does not create its folders, so "a/b.txt" needs "a" made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        qFatal("TempHome: cannot write %s", qPrintable(path));
    }
    return path;
}

// ReadWrite keeps the contents, where WriteOnly alone would truncate them. With secondsAgo at 60
// the file looks one minute old.
void TempHome::touch(const QString& absolutePath, qint64 secondsAgo) {
    QFile f(absolutePath);
    if (!f.open(QIODevice::ReadWrite) || !f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-secondsAgo),
                                                        QFileDevice::FileModificationTime)) {
        qFatal("TempHome: cannot touch %s", qPrintable(absolutePath));
    }
}

}  // namespace orvik::test
