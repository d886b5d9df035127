#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/Result.h"

namespace orvik {

namespace PersonalizationBrain {
struct Patch;
}

// What the user told the pet about how to behave. Turned into the character addendum that the chat context
// appends to the persona's character text.
struct PetProfile {
    QString tone;
    QString userTitle;
    QString selfName;
    QString relationship;
    QString proactivity;
    QStringList extraNotes;

    bool operator==(const PetProfile&) const = default;

    // Texts of only spaces and a single empty note count as content.
    bool isEmpty() const;
    // "" for an empty profile, else the header line and one "· " line per field and note.
    QString characterAddendum() const;
    // Merges the changes a chat message asked for: a present, non-empty field replaces the profile's (a patch
    // never clears one); a new note is appended once; the confirmation is ignored.
    void apply(const PersonalizationBrain::Patch& patch);

    // Any subset of the six keys (missing or null gives empty); a key of the wrong type fails the whole
    // record.
    static std::optional<PetProfile> fromJson(const QJsonObject& object);
    static std::optional<PetProfile> decode(const QByteArray& bytes);
    QJsonObject toJson() const;  // all six keys
    QByteArray encode() const;   // compact
};

// ~/.orvik/pets/<id>/profile.json.
namespace PetProfileStore {

// None for an id that is not a safe path component.
std::optional<QString> diskPath(const QString& id);
// The empty profile when the file is missing, unreadable or does not decode.
PetProfile load(const QString& id);
// Written atomically; when nothing was written the old file is intact.
Result<void> save(const PetProfile& profile, const QString& personaId);

}  // namespace PetProfileStore
}  // namespace orvik
