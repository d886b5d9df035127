#pragma once

#include <QJsonObject>
#include <QString>

namespace orvik {

// The pet the guide has gathered so far, every field "" until the guide fills it. The profile fields (tone,
// userTitle, selfName, relationship, proactivity) become the pet's profile.
struct PetStudioDraft {
    QString name;
    QString style;  // the art style the pet is drawn in
    QString personality;
    QString extra;
    QString character;  // a finished character text (an existing pet's, in edit mode)
    QString tone;
    QString userTitle;
    QString selfName;
    QString relationship;
    QString proactivity;
    QString outfit;
    QString actionWishes;

    bool operator==(const PetStudioDraft&) const = default;

    // Personality and extra joined, else the character; empty while no personality has been gathered.
    QString soul() const;

    // The guide's brief: each key named like a field sets it when its value is a string (trimmed); any other
    // value, and any other key, is passed over.
    static PetStudioDraft fromJSONObject(const QJsonObject& object);
};

}  // namespace orvik
