/*
 * Turns the user's appearance setting into an optional palette choice and puts the palette for
 * such a choice on a single window.
 */
#include "app/AppearanceController.h"

#include <QWidget>

#include "core/SettingKeys.h"
#include "platform/Env.h"

namespace orvik::AppearanceController {

std::optional<Appearance> chosenAppearance() {
    const QString mode = Env::value("ORVIK_APPEARANCE").value_or(SettingKeys::appearance.read());
    // The comparison is case-sensitive, so "Dark" matches neither name and yields nullopt.
    if (mode == QLatin1String("light")) {
        return Appearance::light;
    }
    if (mode == QLatin1String("dark")) {
        return Appearance::dark;
    }
    return std::nullopt;
}

void applyTo(QWidget* window, std::optional<Appearance> appearance) {
    if (window != nullptr) {
        window->setPalette(AppearancePalette::forAppearance(appearance));
    }
}

}  // namespace orvik::AppearanceController
