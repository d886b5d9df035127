#pragma once

#include <QWidget>

namespace orvik {

class SwitchRow;
class VisiblePet;

// The switch of the floating desktop pet. Besides its setting, which decides whether the pet comes out at the
// next launch, a change shows or puts away the pet at once; showing the switch does nothing to the pet. On a
// desktop without a tray host the pet is the only way into the panel: the switch then shows on and cannot be
// turned, and the stored value waits for a session with a tray.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    // `pet` is the desktop pet the switch acts on; none in runs without one.
    explicit SettingsSection(VisiblePet* pet, bool withoutTray = false, QWidget* parent = nullptr);

    SwitchRow* desktopPet() const { return desktopPet_; }

private:
    SwitchRow* desktopPet_ = nullptr;
};

}  // namespace orvik
