#pragma once

#include "settings/SettingsForm.h"
#include "settings/SettingsLinks.h"

namespace orvik {

class VisiblePet;

// The last page: the desktop-pet switch, the version to quote in feedback, and quitting.
class MoreForm : public SettingsForm {
    Q_OBJECT
public:
    // `pet` is the desktop pet the switch shows and puts away; none in runs without one.
    explicit MoreForm(VisiblePet* pet, QWidget* parent = nullptr);
    // `download` takes the update row's offer to the application's update gate and `check` asks for the
    // latest release; `trayHost` tells whether a tray host shows the program's icon (none: yes).
    MoreForm(VisiblePet* pet, UpdateDownload download, UpdateCheck check, std::function<bool()> trayHost = {},
             QWidget* parent = nullptr);
};

}  // namespace orvik
