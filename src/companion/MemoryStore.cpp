/*
 * Builds the note about the user that accompanies a chat from two sources: the fact file and the
 * reflection store. personaProfile() calls all(), which reads and trims the facts, then adds the
 * reflections below them. Nothing is cached, so a line added to the file shows up at the next
 * call.
 */
#include "companion/MemoryStore.h"

#include <QStringList>

#include "companion/JsonLines.h"
#include "companion/ReflectionStore.h"
#include "core/Graphemes.h"
#include "platform/Json.h"
#include "platform/OrvikHome.h"

namespace orvik {

namespace {

constexpr qsizetype kFactsShown = 8;
constexpr int kReflectionsShown = 5;
// A fact is a sentence; another tool's runaway line would otherwise go whole into every sync and chat
// request. Bounded as stored too: one character may carry any number of combining marks.
constexpr qsizetype kFactChars = 500;
constexpr qsizetype kFactUnits = 16 * kFactChars;

}  // namespace

std::optional<MemoryFact> MemoryFact::fromJson(const QJsonObject& o) {
    const auto date = json::optStr(o, QStringLiteral("date"));
    const auto kind = json::optStr(o, QStringLiteral("kind"));
    const auto text = json::optStr(o, QStringLiteral("text"));
    if (!date || !kind || !text) {
        return std::nullopt;
    }
    return MemoryFact{*date, *kind, *text};
}

namespace MemoryStore {

QList<MemoryFact> all() {
    QList<MemoryFact> facts =
        JsonLines::readRecords<MemoryFact>(OrvikHome::path(QStringLiteral("memory.jsonl")));
    int cut = 0;
    for (MemoryFact& fact : facts) {
        // size() counts UTF-16 units, and a character takes at least one, so a text of 500 units
        // or fewer cannot exceed the character limit and skips the slower grapheme cut.
        if (fact.text.size() > kFactChars) {
            const QString kept = Graphemes::leftStored(fact.text, kFactChars, kFactUnits);
            // Passing the test above does not mean a cut: 300 emoji of two units each make 600
            // units but only 300 characters, stay whole and are not counted.
            cut += kept.size() < fact.text.size() ? 1 : 0;
            fact.text = kept;
        }
    }
    if (cut > 0) {
        qWarning("[MEMORY] cut %d fact(s) of memory.jsonl to their first %lld characters", cut,
                 static_cast<long long>(kFactChars));
    }
    return facts;
}

std::optional<QString> personaProfile() {
    const QList<MemoryFact> facts = all();
    QStringList parts;
    if (!facts.isEmpty()) {
        QStringList lines;
        // The newest facts are at the end of the file: of 20, mid(12) gives the last eight. With
        // three, the difference is -5 and max() raises it to 0.
        for (const MemoryFact& fact : facts.mid(std::max<qsizetype>(0, facts.size() - kFactsShown))) {
            lines << QStringLiteral("· ") + fact.text;
        }
        parts << QStringLiteral("你和主人一起经历过：\n") + lines.join(QLatin1Char('\n'));
    }
    if (const auto note = ReflectionStore::personaNote(kReflectionsShown)) {
        parts << *note;
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(QLatin1Char('\n'));
}

}  // namespace MemoryStore
}  // namespace orvik
