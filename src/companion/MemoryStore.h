#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace orvik {

// A fact about the user that another tool noted in ~/.orvik/memory.jsonl; this program only reads the file.
struct MemoryFact {
    QString date;
    QString kind;
    QString text;

    bool operator==(const MemoryFact&) const = default;

    // Strict: "date", "kind" and "text" must all be strings, although only "text" is shown.
    static std::optional<MemoryFact> fromJson(const QJsonObject& object);
};

// What the pet remembers of the user, read afresh each time the chat context is built.
namespace MemoryStore {

// The facts of ~/.orvik/memory.jsonl in file order; bad lines are skipped, an unreadable file gives none. A
// text longer than a sentence or two is cut to its first 500 characters (and 8000 code units as stored), and
// one "[MEMORY]" line on standard error says so.
QList<MemoryFact> all();

// The note on the user that goes with every chat: the last 8 facts under their header, then the reflection
// block of the last 5 reflections, joined by a line feed; none when there is neither.
std::optional<QString> personaProfile();

}  // namespace MemoryStore
}  // namespace orvik
