/*
 * Converts a pet's identity between its struct and JSON, in a full form for storage and a reduced
 * one for the chat context. fromJson() refuses a record as a whole instead of filling gaps, so its
 * callers never get a half-read pet.
 */
#include "companion/OrvikPersona.h"

#include "platform/Json.h"

namespace orvik {

std::optional<OrvikPersona> OrvikPersona::fromJson(const QJsonObject& o) {
    const auto id = json::optStr(o, QStringLiteral("id"));
    const auto name = json::optStr(o, QStringLiteral("name"));
    const auto tier = json::optInt64(o, QStringLiteral("tier"));
    const auto character = json::optStr(o, QStringLiteral("character"));
    if (!id || !name || !tier || !character) {
        return std::nullopt;
    }
    OrvikPersona p{*id, *name, *tier, *character, std::nullopt};
    // Read by hand so that a wrong type can be told from a missing key: a number here rejects the
    // record, while null just means no avatar.
    const QJsonValue avatar = o.value(QStringLiteral("avatarPath"));
    if (avatar.isString()) {
        p.avatarPath = avatar.toString();
    } else if (!avatar.isUndefined() && !avatar.isNull()) {
        return std::nullopt;
    }
    return p;
}

QJsonObject OrvikPersona::toJson() const {
    QJsonObject o{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("tier"), tier},
        {QStringLiteral("character"), character},
    };
    if (avatarPath) {
        o.insert(QStringLiteral("avatarPath"), *avatarPath);
    }
    return o;
}

// Leaves out the avatar path, which is meaningful only on this machine.
QJsonObject OrvikPersona::asDict() const {
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("tier"), tier},
        {QStringLiteral("character"), character},
    };
}

}  // namespace orvik
