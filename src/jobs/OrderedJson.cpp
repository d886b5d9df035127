#include "jobs/OrderedJson.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace orvik {

namespace {

// QJsonDocument writes only arrays and objects: wrap the value in an array and take the brackets off.
QByteArray encoded(const QJsonValue& value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

}  // namespace

OrderedJson& OrderedJson::add(const QString& key, const QJsonValue& value) {
    if (!body_.isEmpty()) {
        body_ += ',';
    }
    body_ += encoded(key) + ':' + encoded(value);
    return *this;
}

OrderedJson& OrderedJson::add(const QString& key, const QStringList& values) {
    return add(key, QJsonArray::fromStringList(values));
}

OrderedJson& OrderedJson::add(const QString& key, const std::optional<QString>& value) {
    return value ? add(key, QJsonValue(*value)) : *this;
}

OrderedJson& OrderedJson::add(const QString& key, const std::optional<QStringList>& values) {
    return values ? add(key, *values) : *this;
}

}  // namespace orvik
