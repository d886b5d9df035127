/*
 * Starts an OrvikApp in the fixture's private store, without a tray, and drives it as a user
 * would: clicks on the pet, the gear, the persona menu and the settings. launch() constructs and
 * starts the application, so settings, environment variables and fake cloud answers that matter at
 * start-up have to be in place before it. Timers follow clock.advance(), while work that finishes
 * on its own, such as requests and reading frames, is awaited with spinUntil() or settle(). The
 * checks look at the windows, the stored settings, the request counts of the cloud and the log.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "app/OrvikApp.h"
#include "app/Popover.h"
#include "app/TrayIcon.h"
#include "companion/Personas.h"
#include "core/SettingKeys.h"
#include "desktop/DesktopPetController.h"
#include "desktop/PetInteractionView.h"
#include "panel/ApprovalCard.h"
#include "panel/PanelHeader.h"
#include "panel/PersonaBar.h"
#include "panel/PetProfileCard.h"
#include "panel/PetTab.h"
#include "panel/PetView.h"
#include "platform/Appearance.h"
#include "platform/DesktopOpener.h"
#include "platform/Files.h"
#include "platform/ResumeWatcher.h"
#include "settings/AppUpdateSettingsRow.h"
#include "settings/FormSection.h"
#include "settings/SettingsRootView.h"
#include "settings/SettingsWindowController.h"
#include "store/PetStore.h"
#include "studio/PetStudioRootView.h"
#include "studio/PetStudioWindowController.h"
#include "support/Await.h"
#include "support/ScopedEnv.h"
#include "support/StderrCapture.h"
#include "support/StoreFixture.h"

using namespace orvik;
using namespace std::chrono_literals;

namespace {

// The orvikApp launched in the store's private world (offscreen, so there is no tray) with a runtime folder
// of its own and none of the start-up variables of the developer's own session.
class OrvikAppTest : public test::StoreFixture {
protected:
    ~OrvikAppTest() override {
        // The application goes first, while the environment and the store of the fixture still
        // stand. The palette is shared by the whole process and would otherwise reach the next
        // test.
        orvikApp.reset();
        AppearancePalette::apply(std::nullopt);
    }

    OrvikApp& launch() {
        // The new object is constructed before the old one is released, so a test that launches
        // more than once has to reset orvikApp in between, or two would exist for a moment.
        orvikApp = std::make_unique<OrvikApp>();
        orvikApp->start();
        return *orvikApp;
    }

    QTemporaryDir runtime;
    // `runtime` has to be declared above this line, which reads its path while the members are
    // initialised in order.
    test::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.path().toUtf8()};
    test::ScopedEnv skipUpdate{"ORVIK_SKIP_UPDATE_CHECK", QByteArray("1")};
    test::ScopedEnv appearance{"ORVIK_APPEARANCE", std::nullopt};
    test::ScopedEnv showPanel{"ORVIK_SHOW_PANEL", std::nullopt};
    test::ScopedEnv showPet{"ORVIK_SHOW_PET", std::nullopt};  // the desktop pet window is not for this test
    test::ScopedEnv personaId{"ORVIK_PERSONA_ID", std::nullopt};
    std::unique_ptr<OrvikApp> orvikApp;
};

}  // namespace

TEST_F(OrvikAppTest, ShowPanelSwitchesThePersonaAndReportsAfterTheDelay) {
    // Both override the unset values of the fixture and have to be there before launch(), since
    // they are acted on at start-up.
    test::ScopedEnv panel("ORVIK_SHOW_PANEL", QByteArray("pet"));
    test::ScopedEnv persona("ORVIK_PERSONA_ID", QByteArray("anime"));
    test::StderrCapture err;
    OrvikApp& app = launch();
    ASSERT_NE(app.store(), nullptr);
    EXPECT_EQ(app.store()->companion().persona().id, "anime");
    EXPECT_FALSE(app.popover()->isTransient());  // stays open until toggled
    EXPECT_TRUE(err.text().contains("[APP] started\n"));

    // The panel is due at 600 ms, so 599 must show nothing and the next millisecond the report.
    clock.advance(599ms);
    EXPECT_FALSE(err.text().contains("[SHOWPANEL]"));
    clock.advance(1ms);
    // Offscreen there is no tray: the panel opens beside the desktop pet, and there is no button.
    EXPECT_TRUE(err.text().contains("[SHOWPANEL] shown=true btnWin=(0.0, 0.0, 0.0, 0.0)\n"))
        << err.text().toStdString();
}

TEST_F(OrvikAppTest, WithoutATrayHostThePetIsOutAndItsClickOpensThePanelBesideIt) {
    // The switch is off on purpose: the pet has to come out all the same, as without a tray
    // nothing else would lead to the panel. Both settings are written before launch().
    SettingKeys::desktopPet.write(false);
    SettingKeys::behaviorMode.write(QStringLiteral("rest"));  // the pet stays where it was put
    test::StderrCapture err;
    OrvikApp& app = launch();
    // Out once its frames are read.
    ASSERT_TRUE(test::spinUntil([&app] { return app.desktopPet()->isVisible(); }))
        << "the pet is the only way in, whatever its switch says";
    EXPECT_EQ(err.text().count("[APP] no tray host found"), 1) << err.text().toStdString();
    EXPECT_FALSE(app.popover()->isVisible());

    auto* view = app.desktopPet()->panel()->findChild<PetInteractionView*>();
    ASSERT_NE(view, nullptr);
    const auto click = [&] {
        // A press and a release at the same point count as a click and not as a drag. The point is
        // the centre of the frame, so it falls on the pet.
        view->press(app.desktopPet()->panelFrame().center());
        view->release();
    };
    click();
    ASSERT_TRUE(app.popover()->isVisible());
    const QRect pet = app.desktopPet()->panel()->frameGeometry();
    const QRect panel = app.popover()->frameGeometry();
    // The panel lies wholly to the left of the pet, and their lower edges are level.
    EXPECT_LT(panel.right(), pet.left()) << "the panel opens beside the pet, not over it";
    EXPECT_EQ(panel.bottom(), pet.bottom());
    EXPECT_GT(app.store()->companion().needs().affinity, 0);  // the click still pets it

    // The second click takes the panel away again, so the click toggles it and does not merely
    // open it.
    click();
    EXPECT_FALSE(app.popover()->isVisible());
}

// The panel is built when it first opens, from the store as it is then: what changed before (the pet, a tool
// call that waits) shows at once, and no panel exists before anybody asked for one.
TEST_F(OrvikAppTest, ThePanelBuiltOnFirstOpenShowsTheStateAsItIsThen) {
    SettingKeys::desktopPet.write(false);
    OrvikApp& app = launch();
    test::settle();
    // The popover exists from the start, but its content is not built until it is asked for.
    EXPECT_EQ(app.popover()->content(), nullptr);
    EXPECT_TRUE(app.tray()->hasLook()) << "the tray shows the emoji where there are no frames";

    const auto anime = Personas::find(QStringLiteral("anime"));
    ASSERT_TRUE(anime);
    // Both changes are made while there is no panel that could hear of them. The panel can
    // therefore show them only by reading the store when it is built.
    app.store()->setPersona(*anime);
    app.store()->monitor().setPendingApproval(PermRequest{"aaaaaaaaaaaa", "Bash", "make test"});
    test::settle();

    // Opens the popover, which is when its content comes into being.
    app.togglePopover();
    ASSERT_TRUE(app.popover()->isVisible());
    auto* panel = qobject_cast<PetView*>(app.popover()->content());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel, app.panel()) << "built once";
    const auto* name = panel->header()->findChild<QLabel*>("petName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), anime->name);
    // isVisibleTo() asks whether the card is hidden within the panel, whatever the state of the
    // windows around it.
    EXPECT_TRUE(panel->approvalCard()->isVisibleTo(panel));
    ASSERT_TRUE(panel->approvalCard()->shown());
    EXPECT_EQ(panel->approvalCard()->shown()->id, "aaaaaaaaaaaa");
    // A panel built late has to take on the palette in use, since it was not there when the
    // palette was applied.
    EXPECT_EQ(app.popover()->palette().color(QPalette::Window), panel->palette().color(QPalette::Window));
}

TEST_F(OrvikAppTest, AppearanceChangeIsAppliedToTheApplicationAndThePopover) {
    OrvikApp& app = launch();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              AppearancePalette::dark().color(QPalette::Window));

    home.defaults().set(SettingKeys::appearance.name, "light");
    // Writing to the defaults directly tells nobody, so the event is what makes the application
    // read the value again.
    app.events().postAppearanceChanged();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              AppearancePalette::light().color(QPalette::Window));
    EXPECT_EQ(app.popover()->palette().color(QPalette::Window),
              AppearancePalette::light().color(QPalette::Window));
}

TEST_F(OrvikAppTest, ThePanelsGearOpensTheSettingsWindowWhichFollowsTheAppearance) {
    OrvikApp& app = launch();
    ASSERT_NE(app.settings(), nullptr);
    // The settings window does not exist until the gear is first pressed.
    EXPECT_EQ(app.settings()->window(), nullptr);
    // panel() hands out the panel without the popover being opened, which is enough to click its
    // buttons.
    auto* panel = app.panel();
    ASSERT_NE(panel, nullptr);
    panel->header()->gear()->click();
    SettingsRootView* window = app.settings()->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Orvik 设置");
    EXPECT_EQ(window->palette().color(QPalette::Window), AppearancePalette::dark().color(QPalette::Window));

    home.defaults().set(SettingKeys::appearance.name, "light");
    // The window is already open here, so it has to follow the change and not merely start with
    // the right colours. The form inside it is checked on its own as well.
    app.events().postAppearanceChanged();
    EXPECT_EQ(window->palette().color(QPalette::Window), AppearancePalette::light().color(QPalette::Window));
    EXPECT_EQ(window->detailForm()->palette().color(QPalette::Window),
              AppearancePalette::light().color(QPalette::Window));
}

TEST_F(OrvikAppTest, ChoosingLightOnTheLookPageTurnsEveryWindowLight) {
    OrvikApp& app = launch();
    auto* panel = app.panel();
    ASSERT_NE(panel, nullptr);
    panel->header()->gear()->click();
    SettingsRootView* window = app.settings()->window();
    ASSERT_NE(window, nullptr);
    window->selectSection(SettingsSectionID::look);
    auto* mode = window->findChild<QComboBox*>("appearanceMode");
    ASSERT_NE(mode, nullptr);

    mode->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the test emits it.
    emit mode->activated(1);  // as the user's pick of "浅色"
    // Unlike the tests above, this one posts no event itself: the choice on the page has to store
    // the value and reach the application, the popover and the settings window.
    EXPECT_EQ(SettingKeys::appearance.read(), "light");
    const QColor light = AppearancePalette::light().color(QPalette::Window);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), light);
    EXPECT_EQ(app.popover()->palette().color(QPalette::Window), light);
    EXPECT_EQ(window->palette().color(QPalette::Window), light);
}

TEST_F(OrvikAppTest, OpenedUrlsAreLoggedWithoutTheirOneTimeCode) {
    // Not started: openUrls() has to work on an application that was merely constructed.
    OrvikApp app;
    test::StderrCapture err;
    app.openUrls(
        {QUrl("orvikpal://auth/callback?code=one-time-code&state=s1"), QUrl("https://example.com/x")});
    EXPECT_TRUE(err.text().contains("[URL] open orvikpal://auth/callback\n")) << err.text().toStdString();
    EXPECT_FALSE(err.text().contains("one-time-code"));
}

TEST_F(OrvikAppTest, ThePanelsCardsOpenTheStudioBoundToTheStore) {
    quietDesktop();
    OrvikApp& app = launch();
    auto* view = app.panel();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(app.studio(), nullptr);

    PersonaBar* bar = view->petTab()->personaBar();
    // The entries are made by this call, so it has to come before the search for the one that
    // creates a pet.
    bar->populateMenu();
    QAction* create = nullptr;
    for (QAction* action : bar->menu()->actions()) {
        if (action->text() == "＋ 新建自定义宠物…") {
            create = action;
        }
    }
    ASSERT_NE(create, nullptr);
    create->trigger();
    ASSERT_NE(app.studio()->window(), nullptr);
    EXPECT_EQ(app.studio()->window()->windowTitle(), "新建桌面宠物");
    EXPECT_EQ(app.studio()->window()->title()->text(), "对话造宠");
    EXPECT_TRUE(app.studio()->window()->stepRail()->isVisibleTo(app.studio()->window()));
    EXPECT_EQ(app.studio()->store(), app.store());
    EXPECT_EQ(app.studio()->session().store(), app.store());
    EXPECT_EQ(app.studio()->session().mode(), PetStudioMode::create);
    // Signed out: the access refresh that went first has said so.
    EXPECT_EQ(app.store()->account().chatAccessLabel(), "请先登录");

    // Kept to show below that the second way into the studio uses the same window and only changes
    // its mode.
    PetStudioRootView* window = app.studio()->window();
    view->petTab()->profileCard()->studioButton()->click();
    EXPECT_EQ(app.studio()->window(), window) << "the open window is reused";
    EXPECT_EQ(app.studio()->window()->windowTitle(), "对话改人设");
    EXPECT_EQ(app.studio()->window()->title()->text(), "对话改人设");
    // The step rail belongs to creating a pet; editing the persona in use hides it.
    EXPECT_FALSE(app.studio()->window()->stepRail()->isVisibleTo(window));
    EXPECT_EQ(app.studio()->session().mode(), PetStudioMode::edit);
    EXPECT_EQ(app.studio()->session().editPersonaId(), app.store()->companion().persona().id);
}

// The panel that closes on a click elsewhere closes before a window it opens comes to the front, the window
// new or already open: left open, its pointer grab would take the first click in that window. The panel that
// the start-up variable opened stays until it is toggled.
TEST_F(OrvikAppTest, AWindowOpenedFromTheTransientPanelClosesThePanel) {
    quietDesktop();
    OrvikApp& app = launch();
    PetView* view = app.panel();
    ASSERT_NE(view, nullptr);
    struct Row {
        const char* name;
        std::function<void()> press;
        // A function and not a pointer, because the window does not exist until the first press of
        // its button.
        std::function<QWidget*()> window;
    };
    const auto createPet = [&] {
        PersonaBar* bar = view->petTab()->personaBar();
        bar->populateMenu();
        for (QAction* action : bar->menu()->actions()) {
            if (action->text() == "＋ 新建自定义宠物…") {
                action->trigger();
            }
        }
    };
    const QList<Row> rows = {
        {"the gear", [&] { view->header()->gear()->click(); }, [&] { return app.settings()->window(); }},
        {"the profile card's studio button", [&] { view->petTab()->profileCard()->studioButton()->click(); },
         [&] { return app.studio()->window(); }},
        {"the persona menu's new pet", createPet, [&] { return app.studio()->window(); }},
    };
    for (const Row& row : rows) {
        // Each button is pressed twice without closing its window in between, so the second pass
        // meets a window that is already there and must come to the front the same way.
        for (const char* state : {"new", "already open"}) {
            SCOPED_TRACE(std::string(row.name) + ", window " + state);
            // Opens the panel again. This relies on the pass before having closed it, as the call
            // toggles.
            app.togglePopover();
            ASSERT_TRUE(app.popover()->isVisible());
            ASSERT_TRUE(app.popover()->isTransient());
            row.press();
            ASSERT_NE(row.window(), nullptr);
            EXPECT_TRUE(row.window()->isVisible());
            EXPECT_FALSE(app.popover()->isVisible());
        }
    }

    // Puts the panel in the state it has when the start-up variable opens it: the same press on
    // the gear now leaves it open.
    app.popover()->setTransient(false);
    app.togglePopover();
    ASSERT_TRUE(app.popover()->isVisible());
    view->header()->gear()->click();
    EXPECT_TRUE(app.popover()->isVisible());
}

TEST_F(OrvikAppTest, AWakeFromSuspendRunsTheStoresLoopsAtOnce) {
    OrvikApp& app = launch();
    ASSERT_NE(app.resumeWatcher(), nullptr);
    // The sync loop's first pass and the start-up task's own sync.
    ASSERT_TRUE(
        test::spinUntil([&] { return cloud.count("/api/sync") == 2 && app.store()->waitingLoops() == 4; }));
    test::settle();
    // Stands in for the signal of a real suspend. The clock is not advanced, so the third sync
    // cannot come from a delay that ran out.
    emit app.resumeWatcher()->resumed();
    EXPECT_TRUE(test::spinUntil([&] { return cloud.count("/api/sync") == 3; }));
}

// The launch update check comes 1.2 s after start-up, unless ORVIK_SKIP_UPDATE_CHECK is exactly "1".
TEST_F(OrvikAppTest, TheUpdateCheckComes1200MillisecondsAfterStartUnlessSkipped) {
    // "true" is among the cases to show that no other value than "1" skips the check.
    const struct {
        std::optional<QByteArray> skip;
        bool checks;
    } cases[] = {{std::nullopt, true}, {QByteArray("true"), true}, {QByteArray("1"), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skip.value_or("(unset)").toStdString());
        // Overrides the "1" that the fixture sets for the other tests; an empty optional unsets
        // the variable.
        test::ScopedEnv skip("ORVIK_SKIP_UPDATE_CHECK", c.skip);
        test::StderrCapture err;
        // The cloud outlives the single case and goes on counting, so each case looks for a rise
        // above the number it started with.
        const int before = cloud.count("/api/app/update");
        // A build without a number says so instead of asking for the feed.
        const auto checked = [&] {
            return cloud.count("/api/app/update") > before || err.text().contains("[UPDATE]");
        };
        launch();
        clock.advance(1199ms);
        // Proving that nothing happens means waiting the whole time: half a second here with the
        // clock held at 1199 ms, and two seconds below for the skipped check.
        EXPECT_FALSE(test::spinUntil(checked, 500ms)) << "too early";
        clock.advance(1ms);
        if (c.checks) {
            EXPECT_TRUE(test::spinUntil(checked)) << err.text().toStdString();
        } else {
            EXPECT_FALSE(test::spinUntil(checked, 2s)) << err.text().toStdString();
        }
        // Ends this application before the variable and the log capture of the case go out of
        // scope, and before the next launch() constructs another.
        orvikApp.reset();
    }
}

// The settings window gets the remote configuration (its announcements) and the update gate: the update row's
// offer is downloaded by the gate into Downloads and shown in the file manager, never opened.
TEST_F(OrvikAppTest, SettingsWindowShowsTheAnnouncementsAndDownloadsThroughTheGate) {
    using Reply = test::FakeHttpServer::Reply;
    QList<DesktopOpener::Call> calls;
    DesktopOpener::setHandler([&](const DesktopOpener::Call& call) {
        calls << call;
        return true;
    });
    // The notices and the feed have to be set before launch(), which fetches the remote
    // configuration; the wait for cloudReady() below makes sure that it has arrived.
    cloud.bootstrap.insert("notices", QJsonArray{"周五维护"});
    cloud.server().on("GET", "/api/app/update",
                      Reply::json({{"build", 100000000}, {"dmgURL", "/files/app.dmg"}}));
    cloud.server().on("GET", "/files/app.dmg", Reply::bytes(200, "IMAGE", "application/octet-stream"));
    OrvikApp& app = launch();
    ASSERT_TRUE(test::spinUntil([&] { return app.store()->account().cloudReady(); }));
    app.settings()->show(*app.store());
    SettingsRootView* window = app.settings()->window();
    ASSERT_NE(window, nullptr);
    QStringList headers;
    // The page shown first is searched for a section with the header for announcements.
    for (const FormSection* section : window->detailForm()->findChildren<FormSection*>()) {
        headers << section->header();
    }
    EXPECT_TRUE(headers.contains("公告")) << headers.join(' ').toStdString();

    window->selectSection(SettingsSectionID::more);
    // The form is asked for again after the change of section, so that the row is looked up on the
    // page now shown.
    auto* row = window->detailForm()->findChild<AppUpdateSettingsRow*>();
    ASSERT_NE(row, nullptr);
    // check() returns before the answer is there, so the test waits for checking() to end. The
    // offer is then in available(); if there is none, the row's status says why. Downloading below
    // works the same way.
    row->check();
    ASSERT_TRUE(test::spinUntil([&] { return !row->checking(); }));
    ASSERT_TRUE(row->available().has_value()) << row->status().toStdString();
    row->downloadOffer();
    ASSERT_TRUE(test::spinUntil([&] { return !row->downloading(); }));
    DesktopOpener::setHandler(nullptr);
    // A single call of the kind `reveal` shows that neither the installer nor a web page was
    // opened.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].kind, DesktopOpener::Call::Kind::reveal);
    EXPECT_EQ(readFile(home.path() + "/Downloads/app.dmg"), "IMAGE");
}
