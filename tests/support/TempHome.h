#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "platform/UserDefaults.h"

namespace orvik::test {

// Points HOME and the XDG folders at a fresh temporary directory for the life of the object and installs a
// fresh UserDefaults there, so the data folder, agent configurations, logs and settings of a test are its
// own.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return dir_.path(); }
    // An absolute path below the temporary home.
    QString file(const QString& relative) const;
    // Writes a file below home, creating its folders; returns its absolute path.
    QString write(const QString& relative, const QByteArray& bytes) const;
    // Sets a file's modification time to `secondsAgo` before now.
    static void touch(const QString& absolutePath, qint64 secondsAgo);

    UserDefaults& defaults() { return *defaults_; }

private:
    QTemporaryDir dir_;
    QByteArray oldHome_;
    QByteArray oldConfig_;
    QByteArray oldData_;
    QByteArray oldCache_;
    std::optional<QByteArray> oldTmp_;
    std::unique_ptr<UserDefaults> defaults_;
};

}  // namespace orvik::test
