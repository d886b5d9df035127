/*
 * Launches an AppDelegate in the fixture's private store and checks what a user or a start-up
 * variable would see: the panel report, the palette, the log of opened addresses and the studio
 * window. launch() builds the delegate and calls applicationDidFinishLaunching(), so environment
 * variables have to be set before it. Time moves by clock.advance(), and log lines are read
 * through StderrCapture, which has to exist before the line is written.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/AppDelegate.h"
#include "app/Popover.h"
#include "core/SettingKeys.h"
#include "panel/PersonaBar.h"
#include "panel/PetProfileCard.h"
#include "panel/PetTab.h"
#include "panel/PetView.h"
#include "platform/Appearance.h"
#include "store/PetStore.h"
#include "studio/PetStudioWindowController.h"
#include "support/ScopedEnv.h"
#include "support/StderrCapture.h"
#include "support/StoreFixture.h"

using namespace orvik;
using namespace std::chrono_literals;

namespace {

// The delegate launched in the store's private world (offscreen, so there is no tray) with a runtime folder
// of its own and none of the start-up variables of the developer's own session.
class AppDelegateTest : public test::StoreFixture {
protected:
    ~AppDelegateTest() override {
        // The delegate goes first, while the environment and store of the fixture still stand. The
        // palette belongs to the whole application and would otherwise carry over into the next
        // test of this process, so it is applied anew without a chosen appearance.
        delegate.reset();
        AppearancePalette::apply(std::nullopt);
    }

    AppDelegate& launch() {
        delegate = std::make_unique<AppDelegate>();
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }

    QTemporaryDir runtime;
    // Members are initialised in the order of their declaration, so `runtime` has to stay above
    // this line, which reads its path.
    test::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.path().toUtf8()};
    test::ScopedEnv skipUpdate{"ORVIK_SKIP_UPDATE_CHECK", QByteArray("1")};
    test::ScopedEnv appearance{"ORVIK_APPEARANCE", std::nullopt};
    test::ScopedEnv showPanel{"ORVIK_SHOW_PANEL", std::nullopt};
    test::ScopedEnv showPet{"ORVIK_SHOW_PET", std::nullopt};  // the desktop pet window is not for this test
    test::ScopedEnv personaId{"ORVIK_PERSONA_ID", std::nullopt};
    std::unique_ptr<AppDelegate> delegate;
};

}  // namespace

TEST_F(AppDelegateTest, ShowPanelSwitchesThePersonaAndReportsAfterTheDelay) {
    // These two override the unset values of the fixture for this test and give them back when
    // they go out of scope. Both come before launch(), since the delegate acts on them at
    // start-up.
    test::ScopedEnv panel("ORVIK_SHOW_PANEL", QByteArray("pet"));
    test::ScopedEnv persona("ORVIK_PERSONA_ID", QByteArray("anime"));
    test::StderrCapture err;
    AppDelegate& app = launch();
    ASSERT_NE(app.store(), nullptr);
    EXPECT_EQ(app.store()->companion().persona().id, "anime");
    EXPECT_FALSE(app.popover()->isTransient());  // stays open until toggled
    EXPECT_TRUE(err.text().contains("[APP] started\n"));

    clock.advance(599ms);
    // The report is due at 600 ms: nothing may be there at 599, and one more millisecond brings
    // it.
    EXPECT_FALSE(err.text().contains("[SHOWPANEL]"));
    clock.advance(1ms);
    // Offscreen there is no tray, so no button to open the panel under.
    EXPECT_TRUE(err.text().contains("[SHOWPANEL] shown=false btnWin=(0.0, 0.0, 0.0, 0.0)\n"))
        << err.text().toStdString();
}

TEST_F(AppDelegateTest, AppearanceChangeIsAppliedToTheApplicationAndThePopover) {
    AppDelegate& app = launch();
    // With no appearance stored or set in the environment the application starts dark, so the
    // change to light below is a real one.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              AppearancePalette::dark().color(QPalette::Window));

    home.defaults().set(SettingKeys::appearance.name, "light");
    // The stored value is written straight into the defaults, so the event is what tells the
    // delegate to read it again.
    app.events().postAppearanceChanged();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              AppearancePalette::light().color(QPalette::Window));
    EXPECT_EQ(app.popover()->palette().color(QPalette::Window),
              AppearancePalette::light().color(QPalette::Window));
}

TEST_F(AppDelegateTest, OpenedUrlsAreLoggedWithoutTheirOneTimeCode) {
    // Not launched: openUrls() has to work on a delegate that was merely constructed.
    AppDelegate app;
    test::StderrCapture err;
    app.openUrls(
        {QUrl("orvikpal://auth/callback?code=one-time-code&state=s1"), QUrl("https://example.com/x")});
    EXPECT_TRUE(err.text().contains("[URL] open orvikpal://auth/callback\n")) << err.text().toStdString();
    EXPECT_FALSE(err.text().contains("one-time-code"));
}

TEST_F(AppDelegateTest, ThePanelsCardsOpenTheStudioBoundToTheStore) {
    quietDesktop();
    AppDelegate& app = launch();
    auto* view = qobject_cast<PetView*>(app.popover()->content());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(app.studio(), nullptr);

    view->petTab()->personaBar()->openCreateStudio();
    ASSERT_NE(app.studio()->window(), nullptr);
    EXPECT_EQ(app.studio()->window()->windowTitle(), "新建桌面宠物");
    EXPECT_EQ(app.studio()->store(), app.store());
    EXPECT_EQ(app.studio()->session().store(), app.store());
    EXPECT_EQ(app.studio()->session().mode(), PetStudioMode::create);
    // Signed out: the access refresh that went first has said so.
    EXPECT_EQ(app.store()->account().chatAccessLabel(), "请先登录");

    view->petTab()->profileCard()->studioButton()->click();
    // The same studio controller now serves the other mode, with the session bound to the persona
    // in use.
    EXPECT_EQ(app.studio()->window()->windowTitle(), "对话改人设");
    EXPECT_EQ(app.studio()->session().mode(), PetStudioMode::edit);
    EXPECT_EQ(app.studio()->session().editPersonaId(), app.store()->companion().persona().id);
}
