#pragma once

#include <QString>

namespace orvik {

// Desktop notifications. The application installs the freedesktop one (platform/dbus), tests a fake; without
// either, no service is available.
class DesktopNotifications {
public:
    virtual ~DesktopNotifications() = default;

    // Whether a notification service answers (is running or can be started on the bus).
    virtual bool isAvailable() = 0;
    // Shows a notification with the service's default sound; every call is a notification of its own.
    // Does not wait for the service. False when the request could not be sent.
    virtual bool post(const QString& title, const QString& body) = 0;

    static DesktopNotifications& shared();
    static void setShared(DesktopNotifications* notifications);  // nullptr: none again
};

}  // namespace orvik
