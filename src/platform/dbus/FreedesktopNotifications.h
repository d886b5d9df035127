#pragma once

#include <QDBusConnection>

#include "platform/DesktopNotifications.h"

namespace orvik {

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
