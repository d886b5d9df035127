/*
 * Builds a settings page from a single appearance section over the given pet store and passes that
 * section's appearanceChanged signal on as its own.
 */
#include "settings/LookForm.h"

#include "settings/AppearanceSettingsView.h"

namespace orvik {

LookForm::LookForm(PetStore& store, QWidget* parent) : SettingsForm(parent) {
    setObjectName(QStringLiteral("lookForm"));
    auto* rows = new AppearanceSettingsView(store, QStringLiteral("外观"));
    addSection(rows);
    connect(rows, &AppearanceSettingsView::appearanceChanged, this, &LookForm::appearanceChanged);
}

}  // namespace orvik
