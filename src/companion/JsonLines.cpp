#include "companion/JsonLines.h"

#include <QStringDecoder>

#include "platform/Files.h"
#include "platform/Json.h"

namespace orvik::JsonLines {

QList<QJsonObject> readObjects(const QString& path) {
    const std::optional<QByteArray> bytes = readRegularFile(path, kMaxFileBytes);
    if (!bytes) {
        return {};
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*bytes);
    if (utf8.hasError()) {
        return {};
    }
    QList<QJsonObject> objects;
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (auto object = json::parseObject(line.toUtf8())) {
            objects << *object;
        }
    }
    return objects;
}

}  // namespace orvik::JsonLines
