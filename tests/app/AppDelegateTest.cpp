#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "app/AppDelegate.h"
#include "app/Popover.h"
#include "platform/Appearance.h"
#include "platform/SecretBackend.h"
#include "store/PetStore.h"
#include "support/FakeClock.h"
#include "support/FakeCloud.h"
#include "support/FakeNotifications.h"
#include "support/ScopedEnv.h"
#include "support/StderrCapture.h"
#include "support/TempHome.h"

using namespace orvik;
using namespace std::chrono_literals;

namespace {

// The delegate launched in a private world (offscreen, so there is no tray): temporary home and runtime
// folder, hand-driven clock, loopback cloud, in-memory keychain, and none of the start-up variables of the
// developer's own session.
class AppDelegateTest : public ::testing::Test {
protected:
    AppDelegateTest() { SecretBackend::setShared(&secrets); }
    ~AppDelegateTest() override {
        delegate.reset();
        AppearancePalette::apply(std::nullopt);
        SecretBackend::setShared(nullptr);
    }

    AppDelegate& launch() {
        delegate = std::make_unique<AppDelegate>();
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }

    test::TempHome home;
    QTemporaryDir runtime;
    test::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.path().toUtf8()};
    test::ScopedEnv skipUpdate{"ORVIK_SKIP_UPDATE_CHECK", QByteArray("1")};
    test::ScopedEnv appearance{"ORVIK_APPEARANCE", std::nullopt};
    test::ScopedEnv showPanel{"ORVIK_SHOW_PANEL", std::nullopt};
    test::ScopedEnv showPet{"ORVIK_SHOW_PET", std::nullopt};  // the desktop pet window is not for this test
    test::ScopedEnv personaId{"ORVIK_PERSONA_ID", std::nullopt};
    test::FakeClock clock;
    test::FakeCloud cloud;
    test::FakeNotifications notifications{true};
    MemorySecretBackend secrets;
    std::unique_ptr<AppDelegate> delegate;
};

}  // namespace

TEST_F(AppDelegateTest, ShowPanelSwitchesThePersonaAndReportsAfterTheDelay) {
    test::ScopedEnv panel("ORVIK_SHOW_PANEL", QByteArray("pet"));
    test::ScopedEnv persona("ORVIK_PERSONA_ID", QByteArray("anime"));
    test::StderrCapture err;
    AppDelegate& app = launch();
    ASSERT_NE(app.store(), nullptr);
    EXPECT_EQ(app.store()->companion().persona().id, "anime");
    EXPECT_FALSE(app.popover()->isTransient());  // stays open until toggled
    EXPECT_TRUE(err.text().contains("[APP] started\n"));

    clock.advance(599ms);
    EXPECT_FALSE(err.text().contains("[SHOWPANEL]"));
    clock.advance(1ms);
    // Offscreen there is no tray, so no button to open the panel under.
    EXPECT_TRUE(err.text().contains("[SHOWPANEL] shown=false btnWin=(0.0, 0.0, 0.0, 0.0)\n"))
        << err.text().toStdString();
}

TEST_F(AppDelegateTest, AppearanceChangeIsAppliedToTheApplicationAndThePopover) {
    AppDelegate& app = launch();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              AppearancePalette::dark().color(QPalette::Window));

    home.defaults().set("orvik.set.appearance", "light");
    app.events().postAppearanceChanged();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              AppearancePalette::light().color(QPalette::Window));
    EXPECT_EQ(app.popover()->palette().color(QPalette::Window),
              AppearancePalette::light().color(QPalette::Window));
}

TEST_F(AppDelegateTest, OpenedUrlsAreLoggedWithoutTheirOneTimeCode) {
    AppDelegate app;
    test::StderrCapture err;
    app.openUrls(
        {QUrl("orvikpal://auth/callback?code=one-time-code&state=s1"), QUrl("https://example.com/x")});
    EXPECT_TRUE(err.text().contains("[URL] open orvikpal://auth/callback\n")) << err.text().toStdString();
    EXPECT_FALSE(err.text().contains("one-time-code"));
}
