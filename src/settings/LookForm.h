#pragma once

#include "settings/SettingsForm.h"

namespace orvik {

class PetStore;

// The appearance page: light or dark, font size, pet opacity, bubble time and theme colour.
class LookForm : public SettingsForm {
    Q_OBJECT
public:
    explicit LookForm(PetStore& store, QWidget* parent = nullptr);

signals:
    // The user chose another display mode; the setting holds it already.
    void appearanceChanged();
};

}  // namespace orvik
