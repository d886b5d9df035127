#pragma once

#include <QString>
#include <QWidget>

#include "core/SettingKey.h"

class QLabel;

namespace orvik {

class ToggleSwitch;

// A settings switch: a title with a hint under it, and the switch at the trailing side, bound to one Bool
// setting. It shows the stored value (or the key's default) when built and writes every change at once;
// `toggled` follows the write. Setting the value from code writes nothing and does not signal.
class SwitchRow : public QWidget {
    Q_OBJECT
public:
    SwitchRow(const SettingKey<bool>& key, const QString& title, const QString& hint,
              QWidget* parent = nullptr);

    bool isOn() const;
    // Shows the switch on and unable to turn, with `hint` in place of its own; the setting keeps its value.
    void holdOn(const QString& hint);
    ToggleSwitch* toggle() const { return toggle_; }
    const QString& keyName() const { return key_.name; }

signals:
    // The user turned the switch; the setting holds `on` already.
    void toggled(bool on);

private:
    SettingKey<bool> key_;
    ToggleSwitch* toggle_ = nullptr;
    QLabel* hint_ = nullptr;
};

}  // namespace orvik
