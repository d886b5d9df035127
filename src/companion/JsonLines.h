#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace orvik::JsonLines {

// How much of a line file is read, from its end: other tools only ever append to these files, and what is
// read from them are their newest entries. Read on the main thread, so bounded whatever the file's size.
constexpr qint64 kTailBytes = 4 * 1024 * 1024;

// The JSON objects of a file of one object per line, in file order: those of the lines that start in its last
// kTailBytes (the line that boundary cuts is left out). Empty lines and lines that are not a JSON object are
// skipped; a file that is missing, not a regular file or not valid UTF-8 in the part read gives an empty
// list.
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
