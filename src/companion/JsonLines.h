#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace orvik::JsonLines {

// The largest line file read: files that other tools append to are read whole on the main thread.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

// The JSON objects of a file of one object per line, in file order. Empty lines and lines that are not a JSON
// object are skipped; a file that is missing, not a regular file, larger than kMaxFileBytes or not valid
// UTF-8 gives an empty list.
QList<QJsonObject> readObjects(const QString& path);

// The lines that decode as the record (its static fromJson gives a std::optional), in file order.
template <typename Record>
QList<Record> readRecords(const QString& path) {
    QList<Record> records;
    for (const QJsonObject& object : readObjects(path)) {
        if (auto record = Record::fromJson(object)) {
            records << *record;
        }
    }
    return records;
}

}  // namespace orvik::JsonLines
