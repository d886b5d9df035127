#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvik {

// A compact JSON object whose keys stay in the order they were added (QJsonObject sorts them), for records
// that are written with their fields in a fixed order.
class OrderedJson {
public:
    OrderedJson& add(const QString& key, const QJsonValue& value);
    OrderedJson& add(const QString& key, const QString& value) { return add(key, QJsonValue(value)); }
    OrderedJson& add(const QString& key, const QStringList& values);
    // These leave the key out when the value is absent.
    OrderedJson& add(const QString& key, const std::optional<QString>& value);
    OrderedJson& add(const QString& key, const std::optional<QStringList>& values);

    QByteArray bytes() const { return '{' + body_ + '}'; }

private:
    QByteArray body_;
};

}  // namespace orvik
