/*
 * Reads typed values out of JSON objects and turns text into objects and back. The readers with a
 * fallback sit on the optional ones, which alone decide whether a value's type fits, so a change
 * of rule there reaches both families. To rewrite a file without altering its number spellings, a
 * caller runs keepNumbers(), parses `marked`, edits and serialises the object, then calls
 * restore() on the same KeptNumbers, whose table ties markers to numbers. In between, a number
 * held aside is a string to the readers, so optNum() gives none for it.
 */
#include "platform/Json.h"

#include <QRandomGenerator>
#include <cctype>
#include <cmath>

namespace orvik::json {

QString str(const QJsonObject& o, const QString& key, const QString& fallback) {
    return optStr(o, key).value_or(fallback);
}

double num(const QJsonObject& o, const QString& key, double fallback) {
    return optNum(o, key).value_or(fallback);
}

qint64 int64(const QJsonObject& o, const QString& key, qint64 fallback) {
    return optInt64(o, key).value_or(fallback);
}

int integer(const QJsonObject& o, const QString& key, int fallback) {
    const auto v = optInt64(o, key);
    return v ? int(*v) : fallback;
}

bool boolean(const QJsonObject& o, const QString& key, bool fallback) {
    return optBool(o, key).value_or(fallback);
}

QJsonObject obj(const QJsonObject& o, const QString& key) {
    return optObj(o, key).value_or(QJsonObject{});
}

QJsonArray arr(const QJsonObject& o, const QString& key) {
    return optArr(o, key).value_or(QJsonArray{});
}

// Elements of other types are dropped, so positions can shift: ["a", 1, "b"] gives a and b.
QStringList strings(const QJsonObject& o, const QString& key) {
    QStringList out;
    for (const auto& v : arr(o, key)) {
        if (v.isString()) {
            out << v.toString();
        }
    }
    return out;
}

std::optional<QString> optStr(const QJsonObject& o, const QString& key) {
    const auto v = o.value(key);
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

std::optional<double> optNum(const QJsonObject& o, const QString& key) {
    const auto v = o.value(key);
    return v.isDouble() ? std::optional(v.toDouble()) : std::nullopt;
}

std::optional<qint64> optInt64(const QJsonObject& o, const QString& key) {
    const auto v = o.value(key);
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    // The bound lies below 2^63 (about 9.22e18), which keeps the cast below defined. 1000.0
    // passes, 1.5 does not.
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e18) {
        return std::nullopt;
    }
    return qint64(d);
}

std::optional<bool> optBool(const QJsonObject& o, const QString& key) {
    const auto v = o.value(key);
    return v.isBool() ? std::optional(v.toBool()) : std::nullopt;
}

std::optional<QJsonObject> optObj(const QJsonObject& o, const QString& key) {
    const auto v = o.value(key);
    return v.isObject() ? std::optional(v.toObject()) : std::nullopt;
}

std::optional<QJsonArray> optArr(const QJsonObject& o, const QString& key) {
    const auto v = o.value(key);
    return v.isArray() ? std::optional(v.toArray()) : std::nullopt;
}

// An empty object is a result, while empty input, a syntax error or a top-level array gives none.
std::optional<QJsonObject> parseObject(const QByteArray& bytes) {
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    return doc.object();
}

KeptNumbers keepNumbers(const QByteArray& text) {
    KeptNumbers kept;
    // A marker nobody writes by hand: a NUL, a random tag and a counter.
    const QByteArray tag = "\\u0000orvik-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    qsizetype from = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const char c = text[i];
        // Strings are stepped over whole, so digits inside them stay untouched; a backslash takes
        // the next byte with it, so an escaped quote does not end the string.
        if (c == '"') {
            qsizetype j = i + 1;
            while (j < n && text[j] != '"') {
                j += text[j] == '\\' ? 2 : 1;
            }
            i = j + 1;
            continue;
        }
        if (c != '-' && !(c >= '0' && c <= '9')) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        // Takes in malformed runs such as 1-2 too; these fail the parse below and stay in the text
        // as they are.
        while (end < n && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                           text[end] == 'e' || text[end] == 'E' || text[end] == '+' || text[end] == '-')) {
            ++end;
        }
        const QByteArray number = text.mid(i, end - i);
        // A round trip of the number by itself shows whether Qt keeps its spelling: 42 comes back
        // as 42 and stays in place, 1.50 comes back as 1.5 and is held aside.
        const QJsonDocument alone = QJsonDocument::fromJson("[" + number + "]");
        if (alone.isArray() &&
            QJsonDocument(alone.array()).toJson(QJsonDocument::Compact) != "[" + number + "]") {
            // The closing quote is part of the key, so the marker ending in :1 cannot match inside
            // the one ending in :10.
            const QByteArray marker = '"' + tag + ':' + QByteArray::number(kept.numbers.size()) + '"';
            kept.marked += text.mid(from, i - from) + marker;
            kept.numbers.insert(marker, number);
            from = end;
        }
        i = end;
    }
    kept.marked += text.mid(from);
    return kept;
}

QByteArray KeptNumbers::restore(QByteArray serialised) const {
    // The order of the hash does not matter, since a number's text holds no quote and so no
    // marker. A marker whose value was removed meanwhile is simply not found.
    for (auto it = numbers.constBegin(); it != numbers.constEnd(); ++it) {
        serialised.replace(it.key(), it.value());
    }
    return serialised;
}

QByteArray compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray pretty(const QJsonObject& o) {
    // Qt indents by four spaces; agents' own files and our manifests use two.
    const QByteArray four = QJsonDocument(o).toJson(QJsonDocument::Indented);
    QByteArray out;
    out.reserve(four.size());
    // Line feeds inside strings are escaped in the serialised text, so the split and the halving
    // touch only layout: eight leading spaces become four.
    for (const QByteArray& line : four.split('\n')) {
        qsizetype spaces = 0;
        while (spaces < line.size() && line[spaces] == ' ') {
            ++spaces;
        }
        out += QByteArray(spaces / 2, ' ') + line.mid(spaces) + '\n';
    }
    out.chop(1);  // split() leaves one empty piece after the final line feed
    return out;
}

}  // namespace orvik::json
