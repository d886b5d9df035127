#pragma once

#include <QList>
#include <QString>

#include "pet/PetActionKind.h"
#include "pet/PetScene.h"

namespace orvik {

// The pet on show, as the store drives it: which pet, its mood, what it plays, hearts, and whether it is out.
// The desktop pet implements it; the store never sees its window.
class VisiblePet {
public:
    virtual ~VisiblePet() = default;

    // Brings the pet out (nothing when it is out already).
    virtual void show() = 0;
    // False puts the pet away; no setting is written.
    virtual void setVisible(bool visible) = 0;
    virtual void setPersona(const QString& personaId) = 0;
    virtual void setMood(const QString& mood) = 0;
    // True when the action's frames started playing.
    virtual bool react(const PetActionKind& kind) = 0;
    virtual void emitHearts() = 0;
    // The pet waits instead of making moves of its own while an agent session runs.
    virtual void setQuietMode(bool quiet) = 0;
    // The actions the shown pet offers.
    virtual QList<PetMenuAction> catalogActions() const = 0;
};

}  // namespace orvik
