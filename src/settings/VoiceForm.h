#pragma once

#include "settings/SettingsForm.h"

namespace orvik {

class PetStore;

// The voice page: speech on or off, the service and voice, cloning and the speech-service keys.
class VoiceForm : public SettingsForm {
    Q_OBJECT
public:
    explicit VoiceForm(PetStore& store, QWidget* parent = nullptr);
};

}  // namespace orvik
