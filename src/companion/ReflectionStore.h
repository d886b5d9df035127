#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace orvik {

// The user's answer to a reflection question, noted by another tool in ~/.orvik/reflections.jsonl; this
// program only reads the file.
struct Reflection {
    QString date;
    QString q;
    QString a;

    bool operator==(const Reflection&) const = default;

    // Strict: "date", "q" and "a" must all be strings.
    static std::optional<Reflection> fromJson(const QJsonObject& object);
};

namespace ReflectionStore {

// The reflections of ~/.orvik/reflections.jsonl in file order; bad lines are skipped, an unreadable file
// gives none. An answer is cut to its first 500 characters (and 8000 code units as stored).
QList<Reflection> all();

// The block on the last `count` reflections (a negative count counts as 0): the header, then one line per
// reflection with the question cut to its first 20 characters, "… 用户答：" and the answer; none without any.
std::optional<QString> personaNote(int count);

}  // namespace ReflectionStore
}  // namespace orvik
