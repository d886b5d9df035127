/*
 * Runs the update check against a fake cloud and checks which alerts come up, what is downloaded
 * and which pages open. runLaunchCheck() fetches the feed and asks through the prompter, and the
 * scripted answer decides between download, quit and nothing. A downloaded installer ends in
 * `revealed`, a web page in `openedPages`. The gate, the language and the desktop opener are
 * reached through static hooks, which the fixture sets for each test and clears after it. The last
 * test shows the real message box instead.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>

#include "app/AppUpdateGate.h"
#include "app/UpdateAlerts.h"
#include "cloud/L10n.h"
#include "core/SettingKeys.h"
#include "platform/DesktopOpener.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "support/Await.h"
#include "support/FakeCloud.h"
#include "support/StderrCapture.h"
#include "support/TempHome.h"
#include "support/TestHttp.h"

using namespace orvik;
using namespace orvik::test;
using Reply = FakeHttpServer::Reply;

namespace {

// The checks below run as this build, whatever number this checkout compiled in (0 without git).
constexpr qint64 kLocalBuild = 4242;

// Answers each alert with the next scripted button (then "the other button") and keeps what it was shown.
class RecordingPrompter final : public UpdatePrompter {
public:
    // With no scripted answer left this presses button 1, which is the declining one in the alerts
    // here: "Quit", "Not Now" or "Cancel". A test that scripts nothing therefore declines.
    QCoro::Task<int> ask(UpdateAlert alert) override {
        shown << alert;
        co_return answers.isEmpty() ? 1 : answers.takeFirst();
    }
    void quitApplication() override { ++quits; }

    QList<int> answers;
    QList<UpdateAlert> shown;
    int quits = 0;
};

// The fake cloud serves the feed (ORVIKPAL_API_URL points at it) and the installer.
class GateTest : public ::testing::Test {
protected:
    GateTest() {
        // These hooks are static and hold pointers into this fixture, so the destructor has to
        // clear them before the members are destroyed. A language other than Chinese is set to get
        // the English texts whatever the machine uses.
        AppUpdateGate::setPrompter(&prompter);
        L10n::setPreferredLanguagesForTesting(QStringList{"en-GB"});
        // Nothing reaches the real desktop: the handler sorts each call by its kind into one of
        // the two lists and reports success.
        DesktopOpener::setHandler([this](const DesktopOpener::Call& call) {
            (call.kind == DesktopOpener::Call::Kind::open ? openedPages : revealed) << call.url;
            return true;
        });
        cloud.server().on("GET", "/files/app.dmg", Reply::bytes(200, "IMAGE", "application/octet-stream"));
    }
    ~GateTest() override {
        AppUpdateGate::setPrompter(nullptr);
        L10n::setPreferredLanguagesForTesting(std::nullopt);
        DesktopOpener::setHandler(nullptr);
    }
    void serveFeed(const QJsonObject& feed) {
        cloud.server().on("GET", "/api/app/update", Reply::json(feed));
    }
    QStringList titles() const {
        QStringList t;
        for (const auto& a : prompter.shown) {
            t << a.title;
        }
        return t;
    }

    TempHome home;
    FakeCloud cloud;
    RecordingPrompter prompter;
    QList<QUrl> openedPages;
    QList<QUrl> revealed;
};

}  // namespace

TEST_F(GateTest, ForcedUpdateComesBackAfterEachDownloadUntilQuit) {
    serveFeed(
        {{"build", 1000000}, {"forceUpdate", true}, {"dmgURL", "/files/app.dmg"}, {"notes", "Security fix"}});
    // The first alert is answered with "Update", which downloads the installer. A forced update is
    // not settled by that, so the same alert comes again and is answered with "Quit".
    prompter.answers = {0, 1};
    await(AppUpdateGate::runLaunchCheck(test::http().general, kLocalBuild));

    ASSERT_EQ(prompter.shown.size(), 2);
    const UpdateAlert& alert = prompter.shown.first();
    EXPECT_EQ(alert.style, UpdateAlert::Style::critical);
    EXPECT_EQ(alert.title, "Upgrade Required");
    EXPECT_EQ(alert.buttons, QStringList({"Update", "Quit"}));
    // The feed names no version, which shows as 0.0.0. The text after "you have" describes the
    // running program and is left out of the comparison.
    EXPECT_TRUE(alert.message.startsWith("Update 0.0.0 (build 1000000); you have "));
    EXPECT_TRUE(alert.message.endsWith(". This release requires an upgrade.\nSecurity fix"));
    EXPECT_EQ(prompter.shown.at(1), alert);
    EXPECT_EQ(prompter.quits, 1);
    // The relative installer address came from the feed's host; the file is shown, not opened.
    ASSERT_EQ(revealed.size(), 1);
    EXPECT_EQ(readFile(home.path() + "/Downloads/app.dmg"), "IMAGE");
    EXPECT_TRUE(openedPages.isEmpty());
    // The feed is fetched without the user's credentials.
    EXPECT_FALSE(cloud.server().last("/api/app/update").hasHeader("Authorization"));
}

TEST_F(GateTest, DeclinedOptionalUpdateIsNotOfferedAgainUntilANewerBuild) {
    serveFeed({{"build", 1000000}, {"dmgURL", "/files/app.dmg"}});
    await(AppUpdateGate::runLaunchCheck(test::http().general, kLocalBuild));  // "Not Now"
    ASSERT_EQ(titles(), QStringList{"OrvikPal Update Available"});
    EXPECT_EQ(prompter.shown.first().buttons, QStringList({"Update Now", "Not Now"}));
    EXPECT_EQ(prompter.shown.first().style, UpdateAlert::Style::informational);
    // Declining stores the offered build number, which the next check compares with the feed.
    EXPECT_EQ(home.defaults().number(SettingKeys::updateIgnoredBuild.name), 1000000);

    // The same build 1000000 is now ignored, so the count of alerts stays at 1.
    await(AppUpdateGate::runLaunchCheck(test::http().general, kLocalBuild));
    EXPECT_EQ(prompter.shown.size(), 1);

    // One above the ignored number is enough to be offered again. This time "Update Now" is
    // pressed: the installer is revealed, and the program does not quit since the update is
    // optional.
    serveFeed({{"build", 1000001}, {"dmgURL", "/files/app.dmg"}});
    prompter.answers = {0};
    await(AppUpdateGate::runLaunchCheck(test::http().general, kLocalBuild));
    EXPECT_EQ(prompter.shown.size(), 2);
    EXPECT_EQ(revealed.size(), 1);
    EXPECT_EQ(prompter.quits, 0);
}

TEST_F(GateTest, LaunchCheckStaysQuietWithoutAnUpdate) {
    // The feed names this very build, or none.
    for (const QJsonObject& feed : {QJsonObject{}, QJsonObject{{"build", double(kLocalBuild)}}}) {
        serveFeed(feed);
        await(AppUpdateGate::runLaunchCheck(test::http().general, kLocalBuild));
    }
    // A failing server is treated like a feed without news: no alert tells the user of it.
    cloud.server().on("GET", "/api/app/update", Reply::json(500, {}));
    await(AppUpdateGate::runLaunchCheck(test::http().general, kLocalBuild));
    EXPECT_TRUE(prompter.shown.isEmpty());
    // Three requests, one for each case, prove that the silence comes from the answers and not
    // from a check that never ran.
    EXPECT_EQ(cloud.count("/api/app/update"), 3);
}

// A tree built without git has build 0, which every feed would outrank: the launch check says once that it
// cannot judge and never forces (nor offers) an upgrade.
TEST_F(GateTest, AnUnknownBuildIsNeverForcedToUpgrade) {
    // The feed gives both reasons to force an upgrade, the flag and a minimum of 999999, which is
    // above build 0. Neither may count while the own number is unknown.
    serveFeed({{"build", 1000000}, {"forceUpdate", true}, {"minSupportedBuild", 999999}});
    StderrCapture err;
    await(AppUpdateGate::runLaunchCheck(test::http().general, 0));
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_EQ(prompter.quits, 0);
    EXPECT_EQ(err.text(), "[UPDATE] build number unknown (0): the update check is skipped\n");
}

TEST_F(GateTest, FailedDownloadOffersTheDownloadPage) {
    L10n::setPreferredLanguagesForTesting(QStringList{"zh-CN"});
    cloud.server().on("GET", "/files/app.dmg", Reply::bytes(404, "gone"));
    AppReleaseFeed feed;
    feed.build = 9;
    feed.dmgURL = "/files/app.dmg";
    prompter.answers = {0};
    // Called directly, so no offer comes first and the one alert shown is that of the failed
    // download. The third argument is the address of the feed, against which the relative
    // installer path is resolved.
    await(
        AppUpdateGate::downloadOrOpenSite(test::http().general, feed, cloud.server().url("/api/app/update")));
    ASSERT_EQ(prompter.shown.size(), 1);
    const UpdateAlert& alert = prompter.shown.first();
    EXPECT_EQ(alert.title, "下载失败");
    EXPECT_EQ(alert.message, "下载失败 HTTP 404\n\n请打开官网下载页手动安装。");
    EXPECT_EQ(alert.buttons, QStringList({"打开官网", "取消"}));
    // Button 0 opens the page. The argument is true for Chinese and false for the German setting
    // below, which gets the page and texts in English.
    EXPECT_EQ(openedPages, QList<QUrl>{AppUpdate::downloadPage(true)});

    // Without an installer address the page opens at once; "Cancel" on a failure opens nothing.
    L10n::setPreferredLanguagesForTesting(QStringList{"de-DE"});
    // Nothing can be downloaded now, so no question is asked either, and the missing feed address
    // does not matter.
    feed.dmgURL.clear();
    await(AppUpdateGate::downloadOrOpenSite(test::http().general, feed, std::nullopt));
    EXPECT_EQ(openedPages.last(), AppUpdate::downloadPage(false));
    EXPECT_TRUE(openedPages.last().path().endsWith("/download/"));
    feed.dmgURL = "/files/app.dmg";
    // The one scripted answer is used up, so this alert gets button 1, "Cancel", and the two pages
    // opened before stay the last ones.
    await(
        AppUpdateGate::downloadOrOpenSite(test::http().general, feed, cloud.server().url("/api/app/update")));
    EXPECT_EQ(prompter.shown.last().title, "Download Failed");
    EXPECT_EQ(openedPages.size(), 2);
}

TEST(UpdateAlerts, ShowsPlainTextAndReportsThePressedButton) {
    UpdateAlerts alerts;
    UpdateAlert alert;
    alert.style = UpdateAlert::Style::critical;
    alert.title = "Upgrade Required";
    alert.message = "<b>notes</b>";
    alert.buttons = QStringList{"Update", "Quit"};
    // The alert stays open while the test goes on: the answer is awaited at the end, after the
    // button has been pressed.
    Pending<int> answer(alerts.ask(alert));

    QMessageBox* box = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        // The box is created inside ask(), so it has to be found among the top-level windows once
        // it is visible.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) {
                box = b;
            }
        }
        return box != nullptr;
    }));
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    // The notes come from the feed. As plain text the tags in "<b>notes</b>" show as they are and
    // are not rendered, and that has to hold for each label of the box.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    QList<QString> texts;
    for (QAbstractButton* b : box->buttons()) {
        texts << b->text();
        // Picked by its text, because the answer is the position in alert.buttons, where "Quit" is
        // 1, and not the place the box gives the button.
        if (b->text() == "Quit") {
            b->click();
        }
    }
    EXPECT_TRUE(texts.contains("Update"));
    EXPECT_EQ(answer.wait(), 1);
}
