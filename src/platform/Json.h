#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace orvik::json {

// Lenient reads: a key counts only when its value has the expected type; otherwise the fallback applies.
QString str(const QJsonObject& o, const QString& key, const QString& fallback = {});
double num(const QJsonObject& o, const QString& key, double fallback = 0);
qint64 int64(const QJsonObject& o, const QString& key, qint64 fallback = 0);
int integer(const QJsonObject& o, const QString& key, int fallback = 0);
bool boolean(const QJsonObject& o, const QString& key, bool fallback = false);
QJsonObject obj(const QJsonObject& o, const QString& key);
QJsonArray arr(const QJsonObject& o, const QString& key);
QStringList strings(const QJsonObject& o, const QString& key);  // the string elements of an array

// Optional reads: none when the key is missing or of another type. Strict decoders build on these.
std::optional<QString> optStr(const QJsonObject& o, const QString& key);
std::optional<double> optNum(const QJsonObject& o, const QString& key);
std::optional<qint64> optInt64(const QJsonObject& o, const QString& key);  // whole numbers only
std::optional<bool> optBool(const QJsonObject& o, const QString& key);
std::optional<QJsonObject> optObj(const QJsonObject& o, const QString& key);
std::optional<QJsonArray> optArr(const QJsonObject& o, const QString& key);

// Parses bytes that must hold a JSON object.
std::optional<QJsonObject> parseObject(const QByteArray& bytes);

// A JSON text whose numbers QJsonDocument could not write back as they stand (an integer beyond 64 bits
// loses digits, 1.0 becomes 1, 1e3 becomes 1000) with each of them held aside as a unique string marker, so a
// file that is read, changed and written again keeps them character for character. `marked` is the text to
// parse; restore() puts the numbers back into a serialisation of it.
struct KeptNumbers {
    QByteArray marked;
    QHash<QByteArray, QByteArray> numbers;  // the marker as serialised (quotes included) -> the number's text

    QByteArray restore(QByteArray serialised) const;
};
KeptNumbers keepNumbers(const QByteArray& text);

// Serialisations. QJsonObject keeps its keys sorted, so both are sorted-key forms.
QByteArray compact(const QJsonObject& o);
QByteArray pretty(const QJsonObject& o);  // two-space indentation

}  // namespace orvik::json
