/*
 * Carries a pet's personal settings between their JSON file, memory and the prompt text. A profile
 * is loaded leniently, changed by merging a patch, written back whole by save, and rendered as an
 * addendum from whatever is filled in. Decoding is all or nothing, and load turns its failure into
 * an empty profile, so callers of load cannot tell a missing file from an undecodable one.
 */
#include "companion/PetProfile.h"

#include <QJsonArray>

#include "companion/PersonalizationBrain.h"
#include "core/PetFolder.h"
#include "platform/Json.h"

namespace orvik {

bool PetProfile::isEmpty() const {
    return tone.isEmpty() && userTitle.isEmpty() && selfName.isEmpty() && relationship.isEmpty() &&
           proactivity.isEmpty() && extraNotes.isEmpty();
}

QString PetProfile::characterAddendum() const {
    QStringList lines;
    if (!tone.isEmpty())
        lines << QStringLiteral("· 语气：") + tone + QStringLiteral("。");
    if (!userTitle.isEmpty())
        lines << QStringLiteral("· 你称呼用户为「") + userTitle + QStringLiteral("」。");
    if (!selfName.isEmpty())
        lines << QStringLiteral("· 你自称「") + selfName + QStringLiteral("」。");
    if (!relationship.isEmpty())
        lines << QStringLiteral("· 你和用户的关系：") + relationship + QStringLiteral("。");
    if (!proactivity.isEmpty())
        lines << QStringLiteral("· 主动性：") + proactivity + QStringLiteral("。");
    // Notes go in word for word with no closing mark added, so an empty one still makes a bullet
    // line, in step with isEmpty.
    for (const QString& note : extraNotes) {
        lines << QStringLiteral("· ") + note;
    }
    if (lines.isEmpty()) {
        return {};
    }
    // The leading line break sets the block off from the character text it is appended to.
    return QStringLiteral("\n【用户亲自定下的个性化设定，务必严格遵守】\n") + lines.join(QLatin1Char('\n'));
}

void PetProfile::apply(const PersonalizationBrain::Patch& patch) {
    // Pairs each patch value with the member it may replace. A new text field needs an entry here
    // as well as in isEmpty, characterAddendum, fromJson, toJson and the patch.
    const std::pair<const std::optional<QString>*, QString*> fields[] = {
        {&patch.tone, &tone},
        {&patch.userTitle, &userTitle},
        {&patch.selfName, &selfName},
        {&patch.relationship, &relationship},
        {&patch.proactivity, &proactivity},
    };
    for (const auto& [value, field] : fields) {
        // Absent and empty values are both skipped: a patch with an empty tone leaves the old tone
        // standing.
        if (*value && !(*value)->isEmpty()) {
            *field = **value;
        }
    }
    // The comparison is exact, so a note that differs by one space is appended as another note.
    if (patch.addNote && !patch.addNote->isEmpty() && !extraNotes.contains(*patch.addNote)) {
        extraNotes << *patch.addNote;
    }
}

std::optional<PetProfile> PetProfile::fromJson(const QJsonObject& o) {
    PetProfile p;
    // The pointers fill a local profile, which is dropped on failure, so no half-read record
    // reaches the caller.
    const std::pair<const char*, QString*> texts[] = {
        {"tone", &p.tone},
        {"userTitle", &p.userTitle},
        {"selfName", &p.selfName},
        {"relationship", &p.relationship},
        {"proactivity", &p.proactivity},
    };
    for (const auto& [key, field] : texts) {
        const QJsonValue v = o.value(QString::fromLatin1(key));
        if (v.isString()) {
            *field = v.toString();
        } else if (!v.isUndefined() && !v.isNull()) {
            return std::nullopt;
        }
    }
    const QJsonValue notes = o.value(QStringLiteral("extraNotes"));
    if (notes.isArray()) {
        for (const QJsonValue& note : notes.toArray()) {
            // One element that is not a string, null included, fails the record: ["a", 3] does not
            // yield just "a".
            if (!note.isString()) {
                return std::nullopt;
            }
            p.extraNotes << note.toString();
        }
    } else if (!notes.isUndefined() && !notes.isNull()) {
        return std::nullopt;
    }
    return p;
}

std::optional<PetProfile> PetProfile::decode(const QByteArray& bytes) {
    const auto object = json::parseObject(bytes);
    return object ? fromJson(*object) : std::nullopt;
}

QJsonObject PetProfile::toJson() const {
    // Empty fields are written too; fromJson reads them back as empty, so a round trip gives an
    // equal profile.
    return QJsonObject{
        {QStringLiteral("tone"), tone},
        {QStringLiteral("userTitle"), userTitle},
        {QStringLiteral("selfName"), selfName},
        {QStringLiteral("relationship"), relationship},
        {QStringLiteral("proactivity"), proactivity},
        {QStringLiteral("extraNotes"), QJsonArray::fromStringList(extraNotes)},
    };
}

QByteArray PetProfile::encode() const {
    return json::compact(toJson());
}

namespace PetProfileStore {

namespace {
const QString kFileName = QStringLiteral("profile.json");
}

std::optional<QString> diskPath(const QString& id) {
    return PetFolder(id).filePath(kFileName);
}

PetProfile load(const QString& id) {
    const auto bytes = PetFolder(id).readOwn(kFileName);
    return bytes ? PetProfile::decode(*bytes).value_or(PetProfile{}) : PetProfile{};
}

Result<void> save(const PetProfile& profile, const QString& personaId) {
    return PetFolder(personaId).write(kFileName, profile.encode());
}

}  // namespace PetProfileStore
}  // namespace orvik
