/*
 * Defines the shared theme colours and picks their light or dark form for drawing. A widget
 * resolves through its palette, and a palette through appearanceOf(), so every such call judges
 * the appearance anew.
 */
#include "core/Color.h"

#include <QPalette>
#include <QWidget>

namespace orvik {

// Function-local statics: created on first use, safely against concurrent first use.
const Color& Color::abyss() {
    static const Color c({0.965, 0.976, 0.984}, {0.043, 0.09, 0.129});
    return c;
}

const Color& Color::foam() {
    static const Color c({0.094, 0.149, 0.192}, {0.918, 0.949, 0.941});
    return c;
}

const Color& Color::orvikBody() {
    static const Color c({0.404, 0.494, 0.553}, {0.616, 0.706, 0.753});
    return c;
}

const Color& Color::krill() {
    static const Color c({0.804, 0.565, 0.0}, {0.949, 0.717, 0.02});
    return c;
}

const Color& Color::coral() {
    static const Color c({0.886, 0.247, 0.196}, {1.0, 0.42, 0.369});
    return c;
}

Appearance Color::appearanceOf(const QPalette& palette) {
    // Compares lightness instead of asking the system, so a widget with its own palette is judged
    // by that palette. Equal lightness counts as light.
    return palette.color(QPalette::WindowText).lightness() > palette.color(QPalette::Window).lightness()
               ? Appearance::dark
               : Appearance::light;
}

QColor Color::resolve(const QPalette& palette) const {
    return resolve(appearanceOf(palette));
}

QColor Color::resolve(const QWidget& widget) const {
    return resolve(widget.palette());
}

}  // namespace orvik
