#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;

namespace orvik {

class PetStore;

// The desktop pet's context menu and what its items do. The menu is built afresh on every right press from
// the behaviour mode, the pet's action catalogue, the pets and the store; each item forwards to the store or
// to the desktop pet controller. Without a store the care, trick, size, pet and action items do nothing.
//
// Items carry what the handler needs: the represented object in QAction::data() (a mode's raw value, an
// action's frame set, a whole OrvikPersona) and, for the action items, the tag in the property "tag" (1: no
// frames yet).
class PetMenuHandler : public QObject {
    Q_OBJECT
public:
    static PetMenuHandler& shared();

    QPointer<PetStore> store;  // set by the store when it is created

    // The whole menu; the caller owns it.
    QMenu* buildMenu();

    void pickMode(QAction* item);
    void petIt();
    void feed();
    void rest();
    void strollNow();
    // Walks the pet sideways until its centre is under the pointer.
    void comeHere();
    void comeHereTo(double pointerX);
    void randomTrick();
    void playAction(QAction* item);
    void pickPersona(QAction* item);
    void bigger();
    void smaller();
    void hidePet();
    void quitApp();

private:
    PetMenuHandler() = default;
};

}  // namespace orvik
