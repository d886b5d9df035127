/*
 * Creates the desktop back-ends and publishes each through its interface's shared pointer, which
 * the destructor clears again. This object keeps the ownership; the interfaces are handed plain
 * pointers.
 */
#include "app/SystemServices.h"

#include "platform/dbus/FreedesktopNotifications.h"
#include "platform/libsecret/LibsecretBackend.h"
#include "platform/multimedia/LazyAudio.h"
#include "platform/speech/LazySystemVoice.h"
#include "platform/x11/X11WindowShape.h"
#include "platform/x11/X11WorkspacePlacement.h"

namespace orvik {

// The members are all built before the body runs, so nothing is published until every back-end
// exists.
SystemServices::SystemServices()
    : secrets_(std::make_unique<LibsecretBackend>()),
      notifications_(std::make_unique<FreedesktopNotifications>()),
      voice_(std::make_unique<LazySystemVoice>()),
      audio_(std::make_unique<LazyAudioOut>()),
      microphone_(std::make_unique<LazyAudioInput>()),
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

// Members are destroyed after this body, so each shared pointer is cleared while its back-end is
// still alive, and none is left pointing at a destroyed object. A back-end added to the
// constructor needs its reset here too.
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
