/*
 * Keeps what is asked of the pet as plain state: setters overwrite the last value, while reactions
 * pile up in order until clearHistory() empties them.
 */
#include "pet/desktop/DesktopPetController.h"

namespace orvik {

DesktopPetController& DesktopPetController::shared() {
    static DesktopPetController* controller = new DesktopPetController;  // lives as long as the process
    return *controller;
}

void DesktopPetController::setPersona(const QString& personaId) { personaId_ = personaId; }

// Without a live store a request to show is dropped, so show() must come after store is set.
void DesktopPetController::setVisible(bool visible) { visible_ = visible && store; }

void DesktopPetController::show() { setVisible(true); }

void DesktopPetController::setMood(const QString& mood) { mood_ = mood; }

bool DesktopPetController::react(const PetActionKind& kind) {
    reactions_ << kind.rawValue;
    return false;  // nothing plays until the scenes exist
}

void DesktopPetController::emitHearts() {}

void DesktopPetController::resizePanel() {}

void DesktopPetController::setQuietMode(bool quiet) { quiet_ = quiet; }

}  // namespace orvik
