#include "app/SystemServices.h"

#include "platform/dbus/FreedesktopNotifications.h"
#include "platform/libsecret/LibsecretBackend.h"
#include "platform/speech/QtSystemVoice.h"

namespace orvik {

SystemServices::SystemServices()
    : secrets_(std::make_unique<LibsecretBackend>()),
      notifications_(std::make_unique<FreedesktopNotifications>()),
      voice_(std::make_unique<QtSystemVoice>()) {
    SecretBackend::setShared(secrets_.get());
    DesktopNotifications::setShared(notifications_.get());
    SystemVoice::setShared(voice_.get());
}

SystemServices::~SystemServices() {
    SystemVoice::setShared(nullptr);
    DesktopNotifications::setShared(nullptr);
    SecretBackend::setShared(nullptr);
}

}  // namespace orvik
