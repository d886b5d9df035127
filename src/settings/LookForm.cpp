#include "settings/LookForm.h"

namespace orvik {

LookForm::LookForm(PetStore&, QWidget* parent) : SettingsForm(parent) {
    setObjectName(QStringLiteral("lookForm"));
    addSection(QStringLiteral("外观"));
}

}  // namespace orvik
