#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QObject>
#include <QString>
#include <optional>

namespace orvik {

// The program's user defaults: typed JSON values in one file, saved atomically on every change.
// Types are kept as written: a number stored as text stays text, which several settings rules depend on.
// Binary data is stored as {"$data": "<base64>"} so it never passes for a string.
// Reads and writes are safe from any thread; `changed` is emitted on the writer's thread.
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

signals:
    void changed(const QString& key);

private:
    bool saveLocked() const;

    QString path_;
    mutable QMutex mutex_;
    QJsonObject values_;
};

}  // namespace orvik
