#pragma once

#include <optional>

#include "platform/Appearance.h"

class QWidget;

namespace orvik {

// The appearance the user chose for the application and its windows.
namespace AppearanceController {

// ORVIK_APPEARANCE when set (even when empty), else SettingKeys::appearance (default "dark").
// Exactly "light" or "dark" choose our palettes; anything else, "auto" included, means the platform's own.
std::optional<Appearance> chosenAppearance();

// Gives one window (and so its children) the palette of `appearance`.
void applyTo(QWidget* window, std::optional<Appearance> appearance);

}  // namespace AppearanceController
}  // namespace orvik
