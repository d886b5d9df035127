#pragma once

#include "settings/SettingsForm.h"

namespace orvik {

class PetStore;

// The appearance page: light or dark, font size, pet opacity, bubble time and theme colour. Only its
// section's header is built yet.
class LookForm : public SettingsForm {
    Q_OBJECT
public:
    explicit LookForm(PetStore& store, QWidget* parent = nullptr);
};

}  // namespace orvik
