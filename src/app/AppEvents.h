#pragma once

#include <QObject>

namespace orvik {

// Application-wide announcements that have no single sender, as Qt signals on one object of the main thread.
class AppEvents : public QObject {
    Q_OBJECT
public:
    static AppEvents& shared();

    // The appearance settings stored a new SettingKeys::appearance.
    void postAppearanceChanged() { emit appearanceChanged(); }

signals:
    void appearanceChanged();

private:
    AppEvents() = default;
};

}  // namespace orvik
