/*
 * Turns the pet's current state into a QMenu, and a chosen item into a call on the store or the
 * controller. Ticks and titles are a snapshot taken while the menu is built, and an item that
 * stands for one of several choices carries its value with it. The slot reads that value back and
 * checks its type before use. The store may be absent or go away while a menu is open, so the
 * slots that need it test the pointer again when they run.
 */
#include "desktop/PetMenuHandler.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QWidget>

#include "companion/Personas.h"
#include "core/SettingKeys.h"
#include "desktop/DesktopPetController.h"
#include "desktop/PetMotion.h"
#include "pet/BehaviorDirector.h"
#include "store/PetStore.h"

namespace orvik {

namespace {

struct ModeTitle {
    PetBehaviorMode mode;
    const char* prefix;
    const char* name;
};

// The array's order is the menu's order, and a mode without a row here cannot be picked from the
// menu.
const ModeTitle kModes[] = {
    {PetBehaviorMode::natural, "🟢 ", "自然陪伴"},
    {PetBehaviorMode::playful, "🟠 ", "活泼玩耍"},
    {PetBehaviorMode::rest, "🔵 ", "安静休息"},
};

const char* kTagProperty = "tag";

// The first match wins: missing frames hide the other notes, and a looping idle action is marked
// as idle, not as a loop. The text returned becomes the item's title, which playAction() hands to
// the store.
QString catalogTitle(const PetMenuAction& entry) {
    if (!entry.hasFrames) {
        return entry.label + QStringLiteral("（未生成）");
    }
    if (entry.frameSet == QLatin1String("idle")) {
        return entry.label + QStringLiteral("（待机）");
    }
    if (entry.isLoop) {
        return entry.label + QStringLiteral("（循环）");
    }
    return entry.label;
}

}  // namespace

// The controller is held by reference, so it must outlive the handler's use of it.
PetMenuHandler::PetMenuHandler(DesktopPetController& pet, QObject* parent) : QObject(parent), pet_(pet) {}

void PetMenuHandler::setStore(PetStore* store) {
    store_ = store;
}

// The menu owns the item. With the handler as the connection's context, destroying the handler
// while a menu is open ends the connection.
QAction* PetMenuHandler::addItem(QMenu* menu, const QString& title, void (PetMenuHandler::*slot)()) {
    QAction* item = menu->addAction(title);
    connect(item, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    return item;
}

// The captured item is also the signal's sender, so the lambda cannot run once the item is gone.
QAction* PetMenuHandler::addItemWithSelf(QMenu* menu, const QString& title,
                                         void (PetMenuHandler::*slot)(QAction*)) {
    QAction* item = menu->addAction(title);
    connect(item, &QAction::triggered, this, [this, slot, item] { (this->*slot)(item); });
    return item;
}

// QMenu::popup() returns at once while the menu stays open, so it cannot be deleted here and has
// to do that itself on closing.
void PetMenuHandler::popup(QPoint globalPos) {
    QMenu* menu = buildMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

QMenu* PetMenuHandler::buildMenu() {
    auto* menu = new QMenu;

    menu->addAction(QStringLiteral("行为模式"))->setEnabled(false);
    // Modes are compared by their stored text; a text that matches none of them leaves the menu
    // without a tick.
    const QString stored = SettingKeys::behaviorMode.read();
    for (const ModeTitle& m : kModes) {
        const QString raw = petBehaviorModeText(m.mode);
        QString title = QString::fromUtf8(m.prefix) + QString::fromUtf8(m.name);
        if (raw == stored) {
            title += QStringLiteral("  ✓");
        }
        addItemWithSelf(menu, title, &PetMenuHandler::pickMode)->setData(raw);
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("按住拖动拎起来 ✋ · 快甩抛出去"))->setEnabled(false);
    menu->addSeparator();

    addItem(menu, QStringLiteral("摸摸它"), &PetMenuHandler::petIt);
    addItem(menu, QStringLiteral("喂食"), &PetMenuHandler::feed);
    addItem(menu, QStringLiteral("歇会儿"), &PetMenuHandler::rest);
    addItem(menu, QStringLiteral("散个步"), &PetMenuHandler::strollNow);
    addItem(menu, QStringLiteral("回到身边"), &PetMenuHandler::comeHere);
    addItem(menu, QStringLiteral("随机表演"), &PetMenuHandler::randomTrick);

    // An empty catalogue leaves out the whole submenu instead of showing an empty one.
    const QList<PetMenuAction> catalog = pet_.catalogActions();
    if (!catalog.isEmpty()) {
        QMenu* actions = menu->addMenu(QStringLiteral("做动作…"));
        for (const PetMenuAction& entry : catalog) {
            QAction* item = addItemWithSelf(actions, catalogTitle(entry), &PetMenuHandler::playAction);
            item->setData(entry.frameSet);
            item->setProperty(kTagProperty, entry.hasFrames ? 0 : 1);
        }
    }

    QMenu* pets = menu->addMenu(QStringLiteral("换形象"));
    // Without a store the id is empty, so the loop tests the store too before it ticks a persona.
    const QString currentId = store_ ? store_->companion().persona().id : QString();
    QList<OrvikPersona> all = Personas::presets();
    all << Personas::customs();
    for (const OrvikPersona& persona : all) {
        QString title = persona.name;
        if (store_ && persona.id == currentId) {
            title += QStringLiteral(" ✓");
        }
        // The item holds its own copy of the persona, so the pick needs no second lookup in lists
        // that may have changed meanwhile.
        addItemWithSelf(pets, title, &PetMenuHandler::pickPersona)->setData(QVariant::fromValue(persona));
    }

    menu->addSeparator();
    addItem(menu, QStringLiteral("放大"), &PetMenuHandler::bigger);
    addItem(menu, QStringLiteral("缩小"), &PetMenuHandler::smaller);
    menu->addSeparator();
    addItem(menu, QStringLiteral("藏起来"), &PetMenuHandler::hidePet);
    addItem(menu, QStringLiteral("退出"), &PetMenuHandler::quitApp);
    return menu;
}

// A null item gives an invalid QVariant, which fails the type check like data of another type.
// Text that names no mode changes nothing.
void PetMenuHandler::pickMode(QAction* item) {
    const QVariant raw = item ? item->data() : QVariant();
    if (raw.metaType() != QMetaType::fromType<QString>()) {
        return;
    }
    const QString text = raw.toString();
    for (const PetBehaviorMode mode : allPetBehaviorModes()) {
        if (petBehaviorModeText(mode) == text) {
            pet_.setBehaviorMode(mode);
            return;
        }
    }
}

void PetMenuHandler::petIt() {
    if (store_) {
        store_->petTapped();
    }
}

void PetMenuHandler::feed() {
    if (store_) {
        store_->feed();
    }
}

void PetMenuHandler::rest() {
    if (store_) {
        store_->rest();
    }
}

void PetMenuHandler::strollNow() {
    pet_.strollRandom();
}

// Only x is used, and the conversion leaves it as it is; y is what it mirrors.
void PetMenuHandler::comeHere() {
    comeHereTo(ScreenSpace::toUp(QPointF(QCursor::pos())).x());
}

// With the pointer at 1000 and a panel 312 wide at x 500, the target is 844 and the stroll 344
// points to the right. A negative difference walks left.
void PetMenuHandler::comeHereTo(double pointerX) {
    auto& pet = pet_;
    if (!pet.panel()) {
        return;
    }
    // A stroll under way is cancelled before the frame is read, so that the distance is measured
    // from where the panel stands.
    pet.cancelStroll();
    const QRectF frame = pet.panelFrame();
    const double targetX = pointerX - frame.width() / 2;
    pet.stroll(targetX - frame.x(), 160);
}

void PetMenuHandler::randomTrick() {
    if (store_) {
        store_->playRandomPetAction();
    }
}

// Data that is not a string becomes an empty frame set, and an item without the tag property reads
// as 0, that is, as having frames.
void PetMenuHandler::playAction(QAction* item) {
    if (!store_ || !item) {
        return;
    }
    const QVariant data = item->data();
    const QString frameSet = data.metaType() == QMetaType::fromType<QString>() ? data.toString() : QString();
    store_->playMenuAction(frameSet, item->text(), item->property(kTagProperty).toInt() != 1);
}

void PetMenuHandler::pickPersona(QAction* item) {
    if (!store_ || !item || item->data().metaType() != QMetaType::fromType<OrvikPersona>()) {
        return;
    }
    store_->setPersona(item->data().value<OrvikPersona>());
}

// A step of 0.2 is 40 points of the pet's side, since PetMotion::petSide() takes 200 points per
// unit of scale: from 1.0 to 1.2 the side goes from 200 to 240.
void PetMenuHandler::bigger() {
    if (store_) {
        store_->setPetScale(store_->companion().petScale() + 0.2);
    }
}

void PetMenuHandler::smaller() {
    if (store_) {
        store_->setPetScale(store_->companion().petScale() - 0.2);
    }
}

void PetMenuHandler::hidePet() {
    pet_.setVisible(false);
}

void PetMenuHandler::quitApp() {
    QCoreApplication::quit();
}

}  // namespace orvik
