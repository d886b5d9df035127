#include "platform/DesktopNotifications.h"

namespace orvik {

namespace {

DesktopNotifications* sharedNotifications = nullptr;

// No notification service at all: every post reports that it could not be sent.
class NoNotifications final : public DesktopNotifications {
public:
    bool isAvailable() override { return false; }
    bool post(const QString&, const QString&) override { return false; }
};

}  // namespace

DesktopNotifications& DesktopNotifications::shared() {
    if (sharedNotifications) {
        return *sharedNotifications;
    }
    static NoNotifications none;
    return none;
}

void DesktopNotifications::setShared(DesktopNotifications* notifications) {
    sharedNotifications = notifications;
}

}  // namespace orvik
