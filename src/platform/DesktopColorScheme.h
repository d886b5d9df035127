#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <optional>

#include "platform/Appearance.h"

namespace orvik {

// The desktop's light or dark preference, followed live: the freedesktop settings portal's
// "org.freedesktop.appearance" "color-scheme", which GNOME and KDE switch with their dark mode (Qt 6.4 does
// not pass it on to the application's palette).
class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.Settings";

    // Asks the portal on `bus` without waiting and listens for its changes.
    explicit DesktopColorScheme(QDBusConnection bus = QDBusConnection::sessionBus(),
                                QObject* parent = nullptr);

    // None when the desktop states no preference, has no portal, or has not answered yet.
    std::optional<Appearance> preference() const { return preference_; }
    // Records a preference and emits `changed` when it differs. The portal's answers come in here; tests call
    // it directly.
    void setPreference(std::optional<Appearance> preference);

    // The process-wide instance on the session bus (created on first use, after the application object);
    // tests install their own (nullptr: back to the session bus).
    static DesktopColorScheme& shared();
    static void setShared(DesktopColorScheme* scheme);

signals:
    void changed();

private slots:
    void onSettingChanged(const QDBusMessage& message);

private:
    std::optional<Appearance> preference_;
    bool heardChange_ = false;
};

}  // namespace orvik
