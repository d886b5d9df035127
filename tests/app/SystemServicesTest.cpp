/*
 * Checks that a SystemServices object puts the Linux back-ends behind the shared() accessors for
 * as long as it lives. The same probe runs before the object is made and after it is gone, so a
 * back-end that stayed installed would fail the second run.
 */
#include <gtest/gtest.h>

#include <optional>

#include "app/SystemServices.h"
#include "platform/AudioInput.h"
#include "platform/AudioOut.h"
#include "platform/DesktopNotifications.h"
#include "platform/SecretBackend.h"
#include "platform/SystemVoice.h"
#include "platform/WorkspacePlacement.h"
#include "platform/dbus/FreedesktopNotifications.h"
#include "platform/libsecret/LibsecretBackend.h"
#include "platform/multimedia/LazyAudio.h"
#include "platform/speech/LazySystemVoice.h"
#include "platform/x11/X11WorkspacePlacement.h"

using namespace orvik;

namespace {

// Without an installed back-end nothing reaches the OS: no secret is read or stored, no notification is sent,
// no voice is listed, no clip reaches a sound device, no microphone is there.
void expectNoBackEnds() {
    EXPECT_EQ(SecretBackend::shared().read("svc", "acct"), std::nullopt);
    EXPECT_FALSE(SecretBackend::shared().save("svc", "acct", "value"));
    EXPECT_FALSE(DesktopNotifications::shared().isAvailable());
    EXPECT_FALSE(DesktopNotifications::shared().post("title", "body"));
    EXPECT_TRUE(SystemVoice::shared().voices().isEmpty());
    EXPECT_EQ(dynamic_cast<LazyAudioOut*>(&AudioOut::shared()), nullptr);
    EXPECT_FALSE(AudioInput::shared().hasDevice());
    EXPECT_EQ(AudioInput::shared().start({}, {}), nullptr);
    EXPECT_EQ(dynamic_cast<X11WorkspacePlacement*>(&WorkspacePlacement::shared()), nullptr);
}

}  // namespace

TEST(SystemServices, InstallsTheLinuxBackEndsWhileItLives) {
    expectNoBackEnds();
    {
        // It needs a name: an unnamed temporary would be destroyed at the end of this statement,
        // before the checks below.
        const SystemServices services;
        // These checks look at the dynamic type only and call nothing on the back-ends.
        EXPECT_NE(dynamic_cast<LibsecretBackend*>(&SecretBackend::shared()), nullptr);
        EXPECT_NE(dynamic_cast<FreedesktopNotifications*>(&DesktopNotifications::shared()), nullptr);
        EXPECT_NE(dynamic_cast<LazySystemVoice*>(&SystemVoice::shared()), nullptr);
        EXPECT_NE(dynamic_cast<LazyAudioOut*>(&AudioOut::shared()), nullptr);
        EXPECT_NE(dynamic_cast<LazyAudioInput*>(&AudioInput::shared()), nullptr);
        EXPECT_NE(dynamic_cast<X11WorkspacePlacement*>(&WorkspacePlacement::shared()), nullptr);
    }
    expectNoBackEnds();
}
