#include "app/SystemServices.h"

#include "platform/dbus/FreedesktopNotifications.h"
#include "platform/libsecret/LibsecretBackend.h"
#include "platform/multimedia/QtAudioInput.h"
#include "platform/multimedia/QtAudioOut.h"
#include "platform/speech/QtSystemVoice.h"
#include "platform/x11/X11WindowShape.h"
#include "platform/x11/X11WorkspacePlacement.h"

namespace orvik {

SystemServices::SystemServices()
    : secrets_(std::make_unique<LibsecretBackend>()),
      notifications_(std::make_unique<FreedesktopNotifications>()),
      voice_(std::make_unique<QtSystemVoice>()),
      audio_(std::make_unique<QtAudioOut>()),
      microphone_(std::make_unique<QtAudioInput>()),
      workspaces_(std::make_unique<X11WorkspacePlacement>()),
      windowShape_(std::make_unique<X11WindowShape>()) {
    SecretBackend::setShared(secrets_.get());
    DesktopNotifications::setShared(notifications_.get());
    SystemVoice::setShared(voice_.get());
    AudioOut::setShared(audio_.get());
    AudioInput::setShared(microphone_.get());
    WorkspacePlacement::setShared(workspaces_.get());
    WindowShape::setShared(windowShape_.get());
}

SystemServices::~SystemServices() {
    WindowShape::setShared(nullptr);
    AudioInput::setShared(nullptr);
    WorkspacePlacement::setShared(nullptr);
    AudioOut::setShared(nullptr);
    SystemVoice::setShared(nullptr);
    DesktopNotifications::setShared(nullptr);
    SecretBackend::setShared(nullptr);
}

}  // namespace orvik
