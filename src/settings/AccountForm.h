#pragma once

#include "settings/SettingsForm.h"

namespace orvik {

class AuthSession;
class PetStore;
class SettingsViewState;

// The account page: the sign-in and the access requests. It keeps what must outlive a switch to another
// section in the window's shared view state. Its sections are not built yet: the page is empty.
class AccountForm : public SettingsForm {
    Q_OBJECT
public:
    AccountForm(PetStore& store, AuthSession& auth, SettingsViewState& state, QWidget* parent = nullptr);
};

}  // namespace orvik
