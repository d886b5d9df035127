#pragma once

#include <QPalette>
#include <optional>

namespace orvik {

enum class Appearance { Light, Dark };

// Our own light and dark palettes on the Fusion style: Qt 6.4 cannot switch the platform's colour scheme.
namespace AppearancePalette {

QPalette light();
QPalette dark();
// The palette for an appearance; none means the platform's own palette.
QPalette forAppearance(std::optional<Appearance> appearance);
// Whether the platform's palette reads as dark (window text lighter than window).
bool platformIsDark();
// Sets the Fusion style once and the palette for `appearance` on the whole application.
void apply(std::optional<Appearance> appearance);

}  // namespace AppearancePalette
}  // namespace orvik
