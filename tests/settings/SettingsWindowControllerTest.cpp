/*
 * Follows the settings window through its controller: show() builds a view, raises an open one or
 * replaces a minimised one, and window() tells which view is current. Closing takes the view out
 * of window() at once, but the object itself goes only when pending events run, so the tests call
 * settle() before they check for its deletion. Others count the work a new window starts and check
 * that the palette follows the chosen appearance.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QSignalSpy>

#include "SettingsFixture.h"
#include "platform/Appearance.h"
#include "settings/AccountForm.h"
#include "settings/SettingsRootView.h"
#include "settings/SettingsWindowController.h"
#include "settings/ToneLabel.h"
#include "store/PetStore.h"
#include "support/Await.h"

using namespace orvik;

namespace {

class SettingsWindowControllerTest : public test::SettingsFixture {
protected:
    // The callback reads `appearance` through `this` on each call, so a test can change the field
    // and then ask the controller to apply it. The controller is constructed directly in the
    // caller's variable, without a copy or move.
    SettingsWindowController makeController() {
        return SettingsWindowController(SettingsLinks{auth(), &recordingPet, [this] { return appearance; }});
    }

    std::optional<Appearance> appearance;
};

}  // namespace

TEST_F(SettingsWindowControllerTest, OneWindowWhileOpenAndAFreshOneOnTheAccountPageAfterAClose) {
    PetStore& store = makeStore();
    SettingsWindowController settings(SettingsLinks{auth(), &recordingPet, {}});
    EXPECT_EQ(settings.window(), nullptr);

    settings.show(store);
    // A QPointer turns null when its object is destroyed, which is how the deletion is seen
    // further down.
    QPointer<SettingsRootView> first = settings.window();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), "Orvik 设置");
    EXPECT_EQ(first->size(), QSize(760, 540));
    EXPECT_EQ(first->minimumSize(), QSize(680, 440));
    EXPECT_NE(qobject_cast<AccountForm*>(first->detailForm()), nullptr);

    first->selectSection(SettingsSectionID::more);
    settings.show(store);
    EXPECT_EQ(settings.window(), first);  // brought to the front, not built again
    EXPECT_EQ(first->section(), SettingsSectionID::more);
    // Counts the widget among the application's top-level ones: it must still be there, once.
    EXPECT_EQ(qApp->topLevelWidgets().count(first.data()), 1);

    first->close();
    // Checked before settle(): the controller must forget a closed window without waiting for its
    // deletion.
    EXPECT_EQ(settings.window(), nullptr);
    settle();
    EXPECT_EQ(first, nullptr);  // closing let the window go

    settings.show(store);
    SettingsRootView* second = settings.window();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->size(), QSize(760, 540));
    // The closed window was left on the "more" page, so this shows that the choice is not carried
    // over.
    EXPECT_EQ(second->section(), SettingsSectionID::account);
    EXPECT_NE(qobject_cast<AccountForm*>(second->detailForm()), nullptr);
}

TEST_F(SettingsWindowControllerTest, AMinimisedWindowIsReplacedAndDeleted) {
    PetStore& store = makeStore();
    SettingsWindowController settings(SettingsLinks{auth(), nullptr, {}});
    settings.show(store);
    QPointer<SettingsRootView> minimised = settings.window();
    ASSERT_NE(minimised, nullptr);
    minimised->showMinimized();
    ASSERT_TRUE(minimised->isMinimized());

    settings.show(store);
    QPointer<SettingsRootView> current = settings.window();
    ASSERT_NE(current, nullptr);
    EXPECT_NE(current, minimised);
    EXPECT_TRUE(current->isVisible());

    // The replaced window closing late does not drop the new one.
    ASSERT_NE(minimised, nullptr);
    // The controller must tell which window is closing. If any close cleared its pointer, window()
    // would be null here although the new view is open.
    minimised->close();
    EXPECT_EQ(settings.window(), current.data());
    settle();
    EXPECT_EQ(minimised, nullptr);
    EXPECT_EQ(settings.window(), current.data());
}

TEST_F(SettingsWindowControllerTest, EachNewWindowStartsOneSyncAndOneQuickRescan) {
    PetStore& store = makeStore();
    ASSERT_TRUE(
        test::spinUntil([&] { return cloud.count("/api/sync") >= 1; }));  // the store's own first sync
    settle();
    // Taken after the store's own sync and a settle, so that only work started by the windows is
    // counted from here on.
    const int syncsBefore = cloud.count("/api/sync");
    // Connected before the first show(), so no scan is missed.
    QSignalSpy scans(&store.monitor(), &MonitorState::sourcesChanged);
    SettingsWindowController settings(SettingsLinks{auth(), nullptr, {}});

    settings.show(store);
    // Waits for exact counts, so a second sync or scan that arrives too early fails here. One that
    // arrives late is caught by the checks after the next settle().
    ASSERT_TRUE(
        test::spinUntil([&] { return cloud.count("/api/sync") == syncsBefore + 1 && scans.count() == 1; }));
    settings.show(store);  // only raised: no new view, no new work
    settle();
    EXPECT_EQ(cloud.count("/api/sync"), syncsBefore + 1);
    EXPECT_EQ(scans.count(), 1);

    settings.window()->close();
    // Shown again straight after the close, with no settle() between: the closing view must not
    // stand in for a new one, and the counts go up by one more.
    settings.show(store);
    ASSERT_TRUE(
        test::spinUntil([&] { return cloud.count("/api/sync") == syncsBefore + 2 && scans.count() == 2; }));
    settle();
    EXPECT_EQ(cloud.count("/api/sync"), syncsBefore + 2);
    EXPECT_EQ(scans.count(), 2);
}

TEST_F(SettingsWindowControllerTest, TakesTheChosenAppearanceWhenBuiltAndWhenAskedAgain) {
    PetStore& store = makeStore();
    SettingsWindowController settings = makeController();
    settings.applyAppearance();  // no window: nothing to do, nothing breaks
    EXPECT_EQ(settings.window(), nullptr);

    // Set before show(), since the first window takes its palette while it is built.
    appearance = Appearance::dark;
    settings.show(store);
    ASSERT_NE(settings.window(), nullptr);
    const QColor darkWindow = AppearancePalette::dark().color(QPalette::Window);
    const QColor lightWindow = AppearancePalette::light().color(QPalette::Window);
    EXPECT_EQ(settings.window()->palette().color(QPalette::Window), darkWindow);
    EXPECT_EQ(settings.window()->detailForm()->palette().color(QPalette::Window), darkWindow);

    settings.window()->selectSection(SettingsSectionID::more);
    // Looks up the current window on each call. Without a matching label it returns an invalid
    // colour, which equals no palette colour and so fails the check.
    const auto textColour = [&settings](const QString& text) {
        for (const ToneLabel* label : settings.window()->findChildren<ToneLabel*>()) {
            if (label->text() == text) {
                return label->palette().color(QPalette::WindowText);
            }
        }
        return QColor();
    };
    EXPECT_EQ(textColour("版本"), AppearancePalette::dark().color(QPalette::WindowText));

    appearance = Appearance::light;
    settings.applyAppearance();
    EXPECT_EQ(settings.window()->palette().color(QPalette::Window), lightWindow);
    // The form is checked apart from the window, because a child with a palette of its own would
    // not follow its parent's.
    EXPECT_EQ(settings.window()->detailForm()->palette().color(QPalette::Window), lightWindow);
    // The texts of the open page are recoloured too.
    EXPECT_EQ(textColour("版本"), AppearancePalette::light().color(QPalette::WindowText));

    // None follows the application's palette.
    appearance = std::nullopt;
    settings.applyAppearance();
    EXPECT_EQ(settings.window()->palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Window));
}
