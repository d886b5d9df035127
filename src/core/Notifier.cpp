#include "core/Notifier.h"

#include "core/Diagnostics.h"
#include "core/SettingKeys.h"
#include "core/ShownText.h"
#include "platform/DesktopNotifications.h"

namespace orvik::Notifier {

void post(const QString& title, const QString& body) {
    if (!SettingKeys::notifications.read()) {
        return;
    }
    // An agent's line may be of any length: a notification shows what a bubble would.
    const QString shown = ShownText::part(body);
    auto& notifications = DesktopNotifications::shared();
    if (!notifications.isAvailable()) {
        Diagnostics::line("NOTIFY", title + QStringLiteral(" — ") + shown);
        return;
    }
    notifications.post(title, shown);
}

}  // namespace orvik::Notifier
