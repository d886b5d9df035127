#include "companion/ReflectionStore.h"

#include <QStringList>

#include "companion/JsonLines.h"
#include "core/Graphemes.h"
#include "platform/Json.h"
#include "platform/OrvikHome.h"

namespace orvik {

namespace {

// How much of a question the pet needs to know what was asked.
constexpr qsizetype kQuestionChars = 20;
// An answer goes into every sync and chat request, as a memory fact does, and is bounded as one: in
// characters and in code units as stored (one character may carry any number of combining marks).
constexpr qsizetype kAnswerChars = 500;
constexpr qsizetype kUnitsPerChar = 16;

}  // namespace

std::optional<Reflection> Reflection::fromJson(const QJsonObject& o) {
    const auto date = json::optStr(o, QStringLiteral("date"));
    const auto q = json::optStr(o, QStringLiteral("q"));
    const auto a = json::optStr(o, QStringLiteral("a"));
    if (!date || !q || !a) {
        return std::nullopt;
    }
    return Reflection{*date, *q, *a};
}

namespace ReflectionStore {

QList<Reflection> all() {
    QList<Reflection> reflections =
        JsonLines::readRecords<Reflection>(OrvikHome::path(QStringLiteral("reflections.jsonl")));
    for (Reflection& r : reflections) {
        r.a = Graphemes::leftStored(r.a, kAnswerChars, kUnitsPerChar * kAnswerChars);
    }
    return reflections;
}

std::optional<QString> personaNote(int count) {
    const QList<Reflection> reflections = all();
    const qsizetype shown = std::min<qsizetype>(std::max(count, 0), reflections.size());
    if (shown == 0) {
        return std::nullopt;
    }
    QStringList lines;
    for (const Reflection& r : reflections.mid(reflections.size() - shown)) {
        lines << QStringLiteral("· ") +
                     Graphemes::leftStored(r.q, kQuestionChars, kUnitsPerChar * kQuestionChars) +
                     QStringLiteral("… 用户答：") + r.a;
    }
    return QStringLiteral("你对主人的了解（来自他的反思回答，请据此让你的语气和关心更贴合他）：\n") +
           lines.join(QLatin1Char('\n'));
}

}  // namespace ReflectionStore
}  // namespace orvik
