/*
 * Checks the sections and version text of MoreForm, then runs the real event loop to see that its
 * quit button ends it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "SettingsFixture.h"
#include "platform/BuildInfo.h"
#include "settings/FormSection.h"
#include "settings/MoreForm.h"
#include "settings/SettingsSection.h"

using namespace orvik;

namespace {

class MoreFormTest : public test::SettingsFixture {};

}  // namespace

TEST_F(MoreFormTest, DesktopSwitchVersionNameAndQuit) {
    MoreForm form(&recordingPet);
    QStringList headers;
    for (const FormSection* section : form.findChildren<FormSection*>()) {
        headers << section->header();
    }
    EXPECT_EQ(headers, QStringList({"桌面", "关于", ""}));
    EXPECT_NE(form.findChild<SettingsSection*>(), nullptr);
    EXPECT_EQ(labelText(&form, "appVersion"), BuildInfo::version() + " (" + BuildInfo::build() + ")");
    EXPECT_TRUE(form.findChild<QLabel*>("appVersion")->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(showsText(&form, "Orvik"));

    // The button ends the application's event loop.
    QAbstractButton* quit = button(&form, "退出 Orvik");
    ASSERT_NE(quit, nullptr);
    // The click is queued and runs once exec() has started the loop; clicked directly here, it
    // would find no loop to end.
    QTimer::singleShot(0, quit, &QAbstractButton::click);
    QTimer guard;  // fires only when quitting failed
    guard.setSingleShot(true);
    // Exit code 2 tells the timeout from a normal quit, which returns 0, and keeps the test from
    // hanging.
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
    guard.start(10'000);
    EXPECT_EQ(QApplication::exec(), 0);
}
