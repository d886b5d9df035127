#pragma once

#include <QString>
#include <QUuid>

namespace orvik {

// One line of the studio's conversation with the cloud guide.
struct PetStudioMessage {
    // In this order; the raw value is the role the guide receives.
    enum class Role { system, user, assistant };

    QUuid id;
    Role role = Role::user;
    QString text;

    bool operator==(const PetStudioMessage&) const = default;

    // A message with a fresh random id.
    static PetStudioMessage make(Role role, QString text);
};

// "system", "user", "assistant".
QString rawValue(PetStudioMessage::Role role);

}  // namespace orvik
