/*
 * Checks where a notification goes: to the notification service, to standard error when there is
 * no service, or nowhere when the setting is off. Each test sets up a temporary home, a fake
 * service and a capture of standard error before it posts, then looks at both outputs, so that a
 * message in the wrong place is noticed too.
 */
#include <gtest/gtest.h>

#include "core/Notifier.h"
#include "core/SettingKeys.h"
#include "support/FakeNotifications.h"
#include "support/StderrCapture.h"
#include "support/TempHome.h"

using namespace orvik;
using Posted = test::FakeNotifications::Posted;

TEST(Notifier, PostsEachCallWhileTheSwitchIsOn) {
    test::TempHome home;
    test::FakeNotifications notifications;
    test::StderrCapture err;
    Notifier::post("Orvik", "done");
    Notifier::post("Orvik", "done");
    // Equal messages are not merged, and with nothing stored yet the switch counts as on.
    EXPECT_EQ(notifications.posted, (QList<Posted>{{"Orvik", "done"}, {"Orvik", "done"}}));

    home.defaults().set(SettingKeys::notifications.name, true);
    Notifier::post("A", "<b>B</b>");
    EXPECT_EQ(notifications.posted.size(), 3);
    EXPECT_TRUE(err.text().isEmpty());
}

TEST(Notifier, SwitchedOffPostsAndWritesNothing) {
    test::TempHome home;
    home.defaults().set(SettingKeys::notifications.name, false);
    // The second round has no service: the switch must also silence the standard error line that
    // would otherwise stand in.
    for (bool available : {true, false}) {
        test::FakeNotifications notifications(available);
        test::StderrCapture err;
        Notifier::post("A", "B");
        EXPECT_TRUE(notifications.posted.isEmpty());
        EXPECT_TRUE(err.text().isEmpty());
    }
}

TEST(Notifier, WithoutAServiceWritesOneLineToStandardError) {
    test::TempHome home;
    test::FakeNotifications notifications(false);
    test::StderrCapture err;
    Notifier::post("小鲸", "任务完成");
    EXPECT_EQ(err.text(), QString::fromUtf8("[NOTIFY] 小鲸 \u2014 任务完成\n").toUtf8());
    EXPECT_TRUE(notifications.posted.isEmpty());
}

// A line of any length from an agent: the notification (or the line in its place) shows its start and says
// it was cut, as a bubble of the panel does.
TEST(Notifier, ALongBodyIsCutAsTheBubbleCutsIt) {
    test::TempHome home;
    const QString body = QString(3'000'000, QLatin1Char('x'));
    for (bool available : {true, false}) {
        test::FakeNotifications notifications(available);
        test::StderrCapture err;
        Notifier::post("小鲸", body);
        // Without a service the text includes the prefix and title, so the checks below use loose
        // bounds: the first 10,000 characters survive, and the whole stays under 20,000 with the
        // notice added.
        const QString shown = available ? notifications.posted.value(0).body : QString::fromUtf8(err.text());
        EXPECT_LT(shown.size(), 20'000) << available;
        EXPECT_TRUE(shown.contains(QString(10'000, QLatin1Char('x')))) << available;
        EXPECT_TRUE(shown.contains(QStringLiteral("这条消息太长"))) << available;
    }
}
