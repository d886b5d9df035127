/*
 * Turns one JSON style entry into an option and words its cut-out score for display. Parsing
 * rejects an entry without a usable name or prompt, while a missing score leaves the default in
 * place.
 */
#include "jobs/PetStyleOption.h"

#include <algorithm>
#include <cmath>

#include "platform/Json.h"

namespace orvik {

std::optional<PetStyleOption> PetStyleOption::fromJson(const QJsonObject& json) {
    const QString name = json::str(json, QStringLiteral("name")).trimmed();
    const QString prompt = json::str(json, QStringLiteral("prompt")).trimmed();
    if (name.isEmpty() || prompt.isEmpty()) {
        return std::nullopt;
    }
    PetStyleOption option;
    option.name = name;
    option.prompt = prompt;
    option.blurb = json::str(json, QStringLiteral("blurb"));
    option.mattingNote = json::str(json, QStringLiteral("mattingNote"));
    // For example 4.9 becomes 4, 0.5 becomes 0 and is raised to 1, and 1e12 becomes 5.
    if (const auto score = json::optNum(json, QStringLiteral("mattingScore"))) {
        // Clamped while still a double: a score far outside the int range must not be cast first.
        option.mattingScore = int(std::clamp(std::trunc(*score), 1.0, 5.0));
    }
    return option;
}

QString PetStyleOption::mattingHint() const {
    // The field is public and may hold any int; the clamp keeps both star counts from going
    // negative. A 3 shows ★★★☆☆.
    const int score = std::clamp(mattingScore, 0, 5);
    const QString stars = QString(score, QChar(u'★')) + QString(5 - score, QChar(u'☆'));
    if (score >= 4) {
        return stars + QStringLiteral(" 贴桌面很干净");
    }
    return stars + QLatin1Char(' ') + (mattingNote.isEmpty() ? QStringLiteral("边缘可能留脏") : mattingNote);
}

}  // namespace orvik
