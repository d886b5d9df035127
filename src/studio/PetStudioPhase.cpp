/*
 * Turns the studio's phase and mode into text that matches the enumerator names.
 */
#include "studio/PetStudioPhase.h"

namespace orvik {

QString rawValue(PetStudioPhase phase) {
    switch (phase) {
        case PetStudioPhase::needImage:
            return QStringLiteral("needImage");
        case PetStudioPhase::chatting:
            return QStringLiteral("chatting");
        case PetStudioPhase::ready:
            return QStringLiteral("ready");
        case PetStudioPhase::previewImage:
            return QStringLiteral("previewImage");
        case PetStudioPhase::generating:
            return QStringLiteral("generating");
        case PetStudioPhase::done:
            return QStringLiteral("done");
        case PetStudioPhase::failed:
            return QStringLiteral("failed");
    }
    // Each enumerator returns above; only a cast from some other number gets here and yields a
    // null string.
    return {};
}

QString rawValue(PetStudioMode mode) {
    // Any value other than edit reads as "create", so a further mode would need its own branch.
    return mode == PetStudioMode::edit ? QStringLiteral("edit") : QStringLiteral("create");
}

}  // namespace orvik
