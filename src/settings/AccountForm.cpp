#include "settings/AccountForm.h"

namespace orvik {

AccountForm::AccountForm(PetStore&, AuthSession&, SettingsViewState&, QWidget* parent)
    : SettingsForm(parent) {
    setObjectName(QStringLiteral("accountForm"));
}

}  // namespace orvik
