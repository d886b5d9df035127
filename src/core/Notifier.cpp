#include "core/Notifier.h"

#include "core/Diagnostics.h"
#include "core/SettingKeys.h"
#include "platform/DesktopNotifications.h"

namespace orvik::Notifier {

void post(const QString& title, const QString& body) {
    if (!SettingKeys::notifications.read()) {
        return;
    }
    auto& notifications = DesktopNotifications::shared();
    if (!notifications.isAvailable()) {
        Diagnostics::line("NOTIFY", title + QStringLiteral(" — ") + body);
        return;
    }
    notifications.post(title, body);
}

}  // namespace orvik::Notifier
