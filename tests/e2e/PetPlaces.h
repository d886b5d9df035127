#pragma once
// Where the desktop pet shows on the end-to-end tests' virtual screen, shared by the tests that click it or
// look around it.

#include <QColor>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <optional>

#include "Harness.h"

namespace orvik::e2e {

inline const QString kPetTitle = QStringLiteral("Orvik pet");
inline const QColor kDesktop(0x2a, 0x6f, 0x4f);  // the root window's colour, so "behind the pet" is visible

inline bool light(const QColor& c) {
    return c.red() > 180 && c.green() > 180 && c.blue() > 180;
}

// The pet's panel at rest and the places in it (default scale 1.4: a 280 point square picture 8 points above
// the panel's bottom, centred; the bubble's card ends a little above it).
struct PetOnScreen {
    QRect panel;
    int petTop;
    QPoint onThePet;      // the middle of the pet's body
    QPoint besideThePet;  // inside the panel, level with it, where nothing is drawn
    QPoint onTheCard;     // the card's lower padding, whatever its text
};

// The places in the pet's panel at `panel` on screen.
inline PetOnScreen placesIn(const QRect& panel) {
    const QRect picture(panel.x() + (panel.width() - 280) / 2, panel.bottom() + 1 - 8 - 280, 280, 280);
    const QPoint on = picture.center() + QPoint(0, 35);
    return PetOnScreen{panel, picture.top(), on, QPoint(picture.left() + 3, on.y()),
                       QPoint(panel.center().x(), picture.top() - 7)};
}

inline std::optional<PetOnScreen> placed(const QProcessEnvironment& env) {
    const auto where = pointerProbe({"settle", kPetTitle, "300", QString::number(kStartMs)}, env);
    if (!where) {
        return std::nullopt;
    }
    const PetOnScreen pet = placesIn(parseRect(*where));
    // The window shows a stand-in until the pet's frames are in, and takes presses only over what it draws:
    // a press on the pet's body must wait for the body.
    if (!pointerProbe({"takes", kPetTitle, QString::number(pet.onThePet.x()),
                       QString::number(pet.onThePet.y()), QString::number(kLineMs)},
                      env)) {
        return std::nullopt;
    }
    return pet;
}

}  // namespace orvik::e2e
