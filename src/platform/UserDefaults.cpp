#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/Files.h"

namespace orvik {

namespace {
const QString kDataKey = QStringLiteral("$data");
UserDefaults* sharedDefaults = nullptr;
}  // namespace

UserDefaults::UserDefaults(QString filePath, QObject* parent) : QObject(parent), path_(std::move(filePath)) {
    QFile file(path_);
    if (file.open(QIODevice::ReadOnly)) {
        const auto doc = QJsonDocument::fromJson(file.readAll());
        if (doc.isObject()) {
            values_ = doc.object();
        } else {
            qWarning("[DEFAULTS] %s is not a JSON object; starting empty", qPrintable(path_));
        }
    }
}

QString UserDefaults::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/orvik/defaults.json");
}

UserDefaults& UserDefaults::shared() {
    if (sharedDefaults) {
        return *sharedDefaults;
    }
    static UserDefaults defaults(defaultPath());
    return defaults;
}

void UserDefaults::setShared(UserDefaults* defaults) {
    sharedDefaults = defaults;
}

bool UserDefaults::contains(const QString& key) const {
    QMutexLocker lock(&mutex_);
    return values_.contains(key);
}

QJsonValue UserDefaults::value(const QString& key) const {
    QMutexLocker lock(&mutex_);
    return values_.value(key);
}

std::optional<double> UserDefaults::number(const QString& key) const {
    const auto v = value(key);
    return v.isDouble() ? std::optional(v.toDouble()) : std::nullopt;
}

std::optional<bool> UserDefaults::boolean(const QString& key) const {
    const auto v = value(key);
    return v.isBool() ? std::optional(v.toBool()) : std::nullopt;
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    const auto v = value(key);
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

std::optional<QJsonArray> UserDefaults::array(const QString& key) const {
    const auto v = value(key);
    return v.isArray() ? std::optional(v.toArray()) : std::nullopt;
}

std::optional<QJsonObject> UserDefaults::object(const QString& key) const {
    const auto v = value(key);
    if (!v.isObject() || v.toObject().contains(kDataKey)) {
        return std::nullopt;
    }
    return v.toObject();
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    const auto v = value(key);
    if (!v.isObject()) {
        return std::nullopt;
    }
    const auto encoded = v.toObject().value(kDataKey);
    if (!encoded.isString()) {
        return std::nullopt;
    }
    return QByteArray::fromBase64(encoded.toString().toLatin1());
}

bool UserDefaults::set(const QString& key, const QJsonValue& value) {
    bool saved;
    {
        QMutexLocker lock(&mutex_);
        if (value.isUndefined()) {
            values_.remove(key);
        } else {
            values_.insert(key, value);
        }
        saved = saveLocked();
    }
    emit changed(key);
    return saved;
}

bool UserDefaults::setData(const QString& key, const QByteArray& bytes) {
    return set(key, QJsonObject{{kDataKey, QString::fromLatin1(bytes.toBase64())}});
}

bool UserDefaults::remove(const QString& key) {
    return set(key, QJsonValue(QJsonValue::Undefined));
}

QStringList UserDefaults::keys(const QString& prefix) const {
    QMutexLocker lock(&mutex_);
    QStringList out;
    for (auto it = values_.begin(); it != values_.end(); ++it) {
        if (it.key().startsWith(prefix)) {
            out << it.key();
        }
    }
    return out;
}

bool UserDefaults::saveLocked() const {
    const auto bytes = QJsonDocument(values_).toJson(QJsonDocument::Indented);
    if (!writeFileAtomic(path_, bytes, QFile::ReadOwner | QFile::WriteOwner)) {
        qWarning("[DEFAULTS] could not save %s", qPrintable(path_));
        return false;
    }
    return true;
}

}  // namespace orvik
