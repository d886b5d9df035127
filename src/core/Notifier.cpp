#include "core/Notifier.h"

#include <cstdio>

#include "core/SettingKeys.h"
#include "platform/DesktopNotifications.h"

namespace orvik::Notifier {

void requestAuth() {}

void post(const QString& title, const QString& body) {
    if (!SettingKeys::notifications.read()) {
        return;
    }
    auto& notifications = DesktopNotifications::shared();
    if (!notifications.isAvailable()) {
        const QByteArray line =
            (QStringLiteral("[NOTIFY] ") + title + QStringLiteral(" — ") + body + u'\n').toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        return;
    }
    notifications.post(title, body);
}

}  // namespace orvik::Notifier
