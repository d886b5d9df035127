#pragma once

#include <QWidget>

namespace orvik {

class SwitchRow;

// The four global switches of the agent monitoring: reading the agents' usage logs, handling hook events at
// all, guessing running sessions from the session folders, and system notifications. Each is its setting;
// the parts of the program that read them pick a change up at their next use.
class MonitorTogglesStrip : public QWidget {
    Q_OBJECT
public:
    explicit MonitorTogglesStrip(QWidget* parent = nullptr);

    SwitchRow* captureUsage() const { return captureUsage_; }
    SwitchRow* preciseEvents() const { return preciseEvents_; }
    SwitchRow* fleet() const { return fleet_; }
    SwitchRow* notifications() const { return notifications_; }

private:
    SwitchRow* captureUsage_ = nullptr;
    SwitchRow* preciseEvents_ = nullptr;
    SwitchRow* fleet_ = nullptr;
    SwitchRow* notifications_ = nullptr;
};

}  // namespace orvik
