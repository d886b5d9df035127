/*
 * Reads the guide's JSON brief into a draft and derives the character text from it.
 */
#include "studio/PetStudioDraft.h"

#include "generation/PetCreation.h"
#include "platform/Json.h"

namespace orvik {

QString PetStudioDraft::soul() const {
    const QString assembled = PetCreation::assembleSoul(personality, extra);
    // The character text counts only when assembleSoul() returns nothing; if it is blank as well,
    // the result is empty.
    return assembled.isEmpty() ? character.trimmed() : assembled;
}

PetStudioDraft PetStudioDraft::fromJSONObject(const QJsonObject& object) {
    const auto text = [&](const char* key) { return json::str(object, QLatin1String(key)).trimmed(); };
    // Starts from a blank draft, so nothing gathered earlier is carried over.
    PetStudioDraft d;
    d.name = text("name");
    d.style = text("style");
    d.personality = text("personality");
    d.extra = text("extra");
    d.character = text("character");
    d.tone = text("tone");
    d.userTitle = text("userTitle");
    d.selfName = text("selfName");
    d.relationship = text("relationship");
    d.proactivity = text("proactivity");
    d.outfit = text("outfit");
    d.actionWishes = text("actionWishes");
    return d;
}

}  // namespace orvik
