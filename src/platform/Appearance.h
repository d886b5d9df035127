#pragma once

#include <QPalette>
#include <optional>

namespace orvik {

enum class Appearance { light, dark };

// Our own light and dark palettes on the Fusion style: Qt 6.4 cannot switch the platform's colour scheme.
namespace AppearancePalette {

QPalette light();
QPalette dark();
// The palette to give a window for an appearance. None ("auto") gives an empty palette: the window takes the
// application's, which apply() keeps in step with the desktop.
QPalette forAppearance(std::optional<Appearance> appearance);
// Sets the Fusion style once and the palette for `appearance` on the whole application. None ("auto") follows
// the desktop live: our light or dark palette while the desktop states a preference (DesktopColorScheme),
// else the platform's own palette, left free to follow the platform's theme changes.
void apply(std::optional<Appearance> appearance);

}  // namespace AppearancePalette
}  // namespace orvik
