#pragma once

#include <QDBusConnection>
#include <QString>

namespace orvik {

// Desktop notifications. The real one speaks the freedesktop Notifications protocol on the session bus; tests
// install a fake through setShared().
class DesktopNotifications {
public:
    virtual ~DesktopNotifications() = default;

    // Whether a notification service answers (is running or can be started on the bus).
    virtual bool isAvailable() = 0;
    // Shows a notification with the service's default sound; every call is a notification of its own.
    // Does not wait for the service. False when the request could not be sent.
    virtual bool post(const QString& title, const QString& body) = 0;

    static DesktopNotifications& shared();
    static void setShared(DesktopNotifications* notifications);  // nullptr: back to the session bus
};

// org.freedesktop.Notifications over QtDBus. Title and body are sent as they are; the service shows them as
// plain text unless it advertises body markup, so the body is escaped for services that do.
class FreedesktopNotifications final : public DesktopNotifications {
public:
    explicit FreedesktopNotifications(QDBusConnection connection = QDBusConnection::sessionBus());

    bool isAvailable() override;
    bool post(const QString& title, const QString& body) override;

    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";
    // The freedesktop sound theme's name for the sound of an arriving message: the desktop's default.
    static constexpr const char* sound = "message-new-instant";

private:
    QDBusConnection connection_;
};

}  // namespace orvik
