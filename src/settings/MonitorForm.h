#pragma once

#include "settings/SettingsForm.h"

namespace orvik {

class MonitorTogglesStrip;

// The monitor page: the four global monitoring switches.
class MonitorForm : public SettingsForm {
    Q_OBJECT
public:
    explicit MonitorForm(QWidget* parent = nullptr);

    MonitorTogglesStrip* toggles() const { return toggles_; }

private:
    MonitorTogglesStrip* toggles_ = nullptr;
};

}  // namespace orvik
