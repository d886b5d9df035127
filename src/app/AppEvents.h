#pragma once

#include <QObject>

namespace orvik {

// Application-wide announcements that have no single sender, as Qt signals on one object of the main thread.
// The application object owns it and hands it to the windows that post or listen.
class AppEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The appearance settings stored a new SettingKeys::appearance.
    void postAppearanceChanged() { emit appearanceChanged(); }

signals:
    void appearanceChanged();
};

}  // namespace orvik
