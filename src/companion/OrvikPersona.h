#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace orvik {

// The identity of one pet: its id, display name, tier and the character text that becomes the system prompt
// of every chat. Built-ins are "orvik" and "anime"; pets made from a photo have ids beginning with "custom-".
struct OrvikPersona {
    QString id;
    QString name;
    qint64 tier = 0;  // 1 the default pet, 3 the anime persona, 2 custom pets
    QString character;
    std::optional<QString> avatarPath;  // absolute path of the avatar picture

    bool operator==(const OrvikPersona&) const = default;

    // Strict: "id", "name", "tier" (a whole number) and "character" are required; "avatarPath" may be missing
    // or null but not of another type.
    static std::optional<OrvikPersona> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;  // "avatarPath" only when present

    // What the chat context sends to the cloud: exactly id, name, tier and character.
    QJsonObject asDict() const;
};

}  // namespace orvik
