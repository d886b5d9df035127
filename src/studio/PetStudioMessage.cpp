/*
 * Creates conversation messages with their own id and maps each role to its lower-case text.
 */
#include "studio/PetStudioMessage.h"

namespace orvik {

PetStudioMessage PetStudioMessage::make(Role role, QString text) {
    return PetStudioMessage{QUuid::createUuid(), role, std::move(text)};
}

QString rawValue(PetStudioMessage::Role role) {
    switch (role) {
        case PetStudioMessage::Role::system:
            return QStringLiteral("system");
        case PetStudioMessage::Role::user:
            return QStringLiteral("user");
        case PetStudioMessage::Role::assistant:
            return QStringLiteral("assistant");
    }
    // Reached only by a value outside the enumeration, which gives a null string.
    return {};
}

}  // namespace orvik
