#pragma once

#include <QObject>

namespace orvik {

// Application-wide announcements that have no single sender, as Qt signals on one object of the main thread.
class AppEvents : public QObject {
    Q_OBJECT
public:
    static AppEvents& shared();

    // "orvik.appearance.changed": the appearance settings stored a new "orvik.set.appearance".
    void postAppearanceChanged() { emit appearanceChanged(); }

signals:
    void appearanceChanged();

private:
    AppEvents() = default;
};

}  // namespace orvik
