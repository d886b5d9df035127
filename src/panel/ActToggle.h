#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/PanelStyle.h"

class QLabel;

namespace orvik {

class PetStore;
class ToggleSwitch;

// The permission-guard switch of the pet tab. It shows the stored choice (`SettingKeys::act`), not what the
// agent's settings hold. Switching stores the choice first and then has the store add or remove the guard;
// when that fails, the choice goes back to what it was and the store's reason shows under the switch.
class ActToggle : public QWidget, public Restylable {
    Q_OBJECT
public:
    explicit ActToggle(PetStore& store, QWidget* parent = nullptr);

    ToggleSwitch* toggle() const { return switch_; }
    QLabel* status() const { return status_; }
    // What a press does: stores `on`, switches the guard, and goes back when that failed.
    void setGuard(bool on);

    void restyle() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showStored();
    void showStatus();

    QPointer<PetStore> store_;
    ToggleSwitch* switch_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* label_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace orvik
