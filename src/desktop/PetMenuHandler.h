#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

class QAction;
class QMenu;

namespace orvik {

class DesktopPetController;
class PetStore;

// The desktop pet's context menu and what its items do. The menu is built afresh on every right press from
// the behaviour mode, the pet's action catalogue, the pets and the store; each item forwards to the store's
// intentions or to the desktop pet controller. Without a store the care, trick, size, pet and action items do
// nothing. The application object owns it next to the controller.
//
// Items carry what the handler needs: the represented object in QAction::data() (a mode's raw value, an
// action's frame set, a whole OrvikPersona) and, for the action items, the tag in the property "tag" (1: no
// frames yet).
class PetMenuHandler : public QObject {
    Q_OBJECT
public:
    explicit PetMenuHandler(DesktopPetController& pet, QObject* parent = nullptr);

    void setStore(PetStore* store);

    // The whole menu; the caller owns it.
    QMenu* buildMenu();
    // Opens the menu at a global (Qt) position; it deletes itself when closed.
    void popup(QPoint globalPos);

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
    QAction* addItem(QMenu* menu, const QString& title, void (PetMenuHandler::*slot)());
    QAction* addItemWithSelf(QMenu* menu, const QString& title, void (PetMenuHandler::*slot)(QAction*));

    DesktopPetController& pet_;
    QPointer<PetStore> store_;
};

}  // namespace orvik
