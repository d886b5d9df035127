#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QObject>
#include <QString>
#include <optional>

class QFileSystemWatcher;

namespace orvik {

// The program's user defaults: typed JSON values in one file, saved atomically on every change (a write of
// what the file holds already is left out).
// Types are kept as written: a number stored as text stays text, which several settings rules depend on.
// Binary data is stored as {"$data": "<base64>"} so it never passes for a string.
// Reads and writes are safe from any thread; `changed` is emitted on the writer's thread.
//
// The file is the user's too: a file that does not parse is moved aside under a time-stamped name (never
// overwritten), and what someone else wrote to it while we run is taken in key by key before our next write,
// and at once when the file changes while the creating thread runs an event loop.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    explicit UserDefaults(QString filePath, QObject* parent = nullptr);

    // The process-wide instance (settings folder/orvik/defaults.json). Tests install their own.
    static UserDefaults& shared();
    static void setShared(UserDefaults* defaults);  // nullptr: back to the default instance
    static QString defaultPath();

    QString filePath() const { return path_; }

    bool contains(const QString& key) const;
    QJsonValue value(const QString& key) const;  // Undefined when absent
    std::optional<double> number(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QJsonArray> array(const QString& key) const;
    std::optional<QJsonObject> object(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;

    // Returns false when the file could not be written; the value is kept in memory all the same.
    bool set(const QString& key, const QJsonValue& value);
    bool setData(const QString& key, const QByteArray& bytes);
    bool remove(const QString& key);
    // Keys that start with `prefix`, sorted.
    QStringList keys(const QString& prefix = {}) const;

    // Takes in the keys that someone else changed in the file since we last read or wrote it, emitting
    // `changed` for each value that changes here. A file that does not parse is left alone until our next
    // write (it may be half way through an edit).
    void reload();

signals:
    void changed(const QString& key);

private:
    enum class Unreadable { leave, moveAside, moveAsideAtStart };
    // Reads the file and merges what changed there since `onDisk_` into `values_`; the keys whose value
    // changed are added to `changedKeys`.
    void mergeFromDiskLocked(Unreadable unreadable, QStringList& changedKeys);
    void moveAsideLocked(bool atStart);
    bool saveLocked();
    void watchFile();
    void emitChanged(const QStringList& keys);

    QString path_;
    mutable QMutex mutex_;
    QJsonObject values_;
    // The file as we last read or wrote it: what an outside change is measured against.
    QJsonObject onDisk_;
    QByteArray diskBytes_;
    // The file is there and holds `onDisk_`: a write of what it holds already can be left out.
    bool fileHoldsOnDisk_ = false;
    // An unreadable file could not be moved aside: it is not overwritten while it stays.
    bool blocked_ = false;
    QFileSystemWatcher* watcher_ = nullptr;
};

}  // namespace orvik
