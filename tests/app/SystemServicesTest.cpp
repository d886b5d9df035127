#include <gtest/gtest.h>

#include <optional>

#include "app/SystemServices.h"
#include "platform/DesktopNotifications.h"
#include "platform/SecretBackend.h"
#include "platform/SystemVoice.h"
#include "platform/dbus/FreedesktopNotifications.h"
#include "platform/libsecret/LibsecretBackend.h"
#include "platform/speech/QtSystemVoice.h"

using namespace orvik;

namespace {

// Without an installed back-end nothing reaches the OS: no secret is read or stored, no notification is sent,
// no voice is listed.
void expectNoBackEnds() {
    EXPECT_EQ(SecretBackend::shared().read("svc", "acct"), std::nullopt);
    EXPECT_FALSE(SecretBackend::shared().save("svc", "acct", "value"));
    EXPECT_FALSE(DesktopNotifications::shared().isAvailable());
    EXPECT_FALSE(DesktopNotifications::shared().post("title", "body"));
    EXPECT_TRUE(SystemVoice::shared().voices().isEmpty());
}

}  // namespace

TEST(SystemServices, InstallsTheLinuxBackEndsWhileItLives) {
    expectNoBackEnds();
    {
        const SystemServices services;
        EXPECT_NE(dynamic_cast<LibsecretBackend*>(&SecretBackend::shared()), nullptr);
        EXPECT_NE(dynamic_cast<FreedesktopNotifications*>(&DesktopNotifications::shared()), nullptr);
        EXPECT_NE(dynamic_cast<QtSystemVoice*>(&SystemVoice::shared()), nullptr);
    }
    expectNoBackEnds();
}
