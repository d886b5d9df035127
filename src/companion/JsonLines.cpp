#include "companion/JsonLines.h"

#include <QStringDecoder>
#include <algorithm>

#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/LineScanner.h"

namespace orvik::JsonLines {

QList<QJsonObject> readObjects(const QString& path) {
    const std::optional<OpenedFile> file = openRegularFile(path);
    if (!file) {
        return {};
    }
    QList<QJsonObject> objects;
    bool utf8 = true;
    // Every line (no needle to look for), from the first that starts in the tail; what was appended since the
    // file was opened waits for the next read.
    LineScanner lines({});
    const bool read = lines.scan(
        file->fd.get(), std::max<qint64>(file->size - kTailBytes, 0), file->size, [&](std::string_view line) {
            if (!utf8 || line.empty()) {
                return;
            }
            const auto bytes = QByteArray::fromRawData(line.data(), qsizetype(line.size()));
            QStringDecoder check(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = check.decode(bytes);
            if (check.hasError()) {
                utf8 = false;
                return;
            }
            if (auto object = json::parseObject(bytes)) {
                objects << *object;
            }
        });
    if (!read || !utf8) {
        return {};
    }
    return objects;
}

}  // namespace orvik::JsonLines
