#include <gtest/gtest.h>

#include "SettingsFixture.h"
#include "cloud/L10n.h"
#include "settings/AppUpdateSettingsRow.h"
#include "support/Await.h"
#include "support/TestHttp.h"

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {

// The feeds here carry build 57, which is above this and so counts as an update.
constexpr qint64 kLocalBuild = 50;

// The update row against the fake cloud's feed (ORVIKPAL_API_URL points at it), in Chinese unless a test says
// otherwise. Its download records what it was handed and ends when the clock has moved five seconds on.
class AppUpdateSettingsRowTest : public SettingsFixture {
protected:
    AppUpdateSettingsRowTest() { L10n::setPreferredLanguagesForTesting(QStringList{"zh-CN", "en-US"}); }
    ~AppUpdateSettingsRowTest() override {
        // The row goes first, while downloads, the clock and the fake server still exist. Left to
        // member order, downloads would be destroyed before the row whose download function writes
        // to it.
        row.reset();
        // The language list is static state, so it is handed back for the tests that follow.
        L10n::setPreferredLanguagesForTesting(std::nullopt);
    }

    // A second call destroys the earlier row, and with it the reference returned before.
    AppUpdateSettingsRow& makeRow() {
        UpdateDownload download = [this](AppReleaseFeed feed, std::optional<QUrl> feedURL) -> QCoro::Task<> {
            // Recorded before the first suspension, so a test sees the entry as soon as the click
            // returns. The captured this is not used after the co_await, because a coroutine frame
            // keeps the parameters but not the lambda's captures.
            downloads << qMakePair(feed, feedURL);
            co_await Clock::shared().sleep(5s);
        };
        UpdateCheck check = [](QUrl feedURL, qint64 localBuild) {
            return AppUpdate::check(std::move(feedURL), localBuild, test::http().general);
        };
        row = std::make_unique<AppUpdateSettingsRow>(download, check, kLocalBuild);
        return *row;
    }
    // A later call replaces the answer of an earlier one, which lets a test change the feed
    // between two checks.
    void serveFeed(qint64 build, bool force) {
        cloud.server().on("GET", "/api/app/update",
                          Reply::json({{"marketingVersion", "1.5.0"},
                                       {"build", build},
                                       {"forceUpdate", force},
                                       {"dmgURL", "/files/app.dmg"}}));
    }
    // This relies on checking() being true by the time click() returns; otherwise the wait would
    // end before the answer. A timeout is recorded as a failure and leaves this helper, not the
    // calling test.
    void checkAndWait() {
        row->findChild<QAbstractButton*>("checkUpdate")->click();
        ASSERT_TRUE(spinUntil([&] { return !row->checking(); }));
    }
    // Null means missing or hidden. The row itself is not shown, so isVisible() would be false for
    // every button; isVisibleTo asks whether it would appear together with the row.
    QAbstractButton* shown(const char* name) const {
        auto* b = row->findChild<QAbstractButton*>(name);
        return b != nullptr && b->isVisibleTo(row.get()) ? b : nullptr;
    }
    QString status() const { return labelText(row.get(), "updateStatus"); }

    std::unique_ptr<AppUpdateSettingsRow> row;
    QList<QPair<AppReleaseFeed, std::optional<QUrl>>> downloads;
};

}  // namespace

TEST_F(AppUpdateSettingsRowTest, RequiredUpgradeOffersNoIgnoreOptionalOneDoes) {
    makeRow();
    EXPECT_EQ(status(), "点检查更新，对比服务器最新 build");
    EXPECT_EQ(shown("takeUpdate"), nullptr);
    EXPECT_EQ(shown("ignoreUpdate"), nullptr);

    // A forced feed hides the ignore button, and the same build served without force brings it
    // back below.
    serveFeed(57, true);
    checkAndWait();
    ASSERT_NE(shown("takeUpdate"), nullptr);
    EXPECT_EQ(shown("takeUpdate")->text(), "立即升级");
    EXPECT_EQ(shown("ignoreUpdate"), nullptr);
    EXPECT_TRUE(status().startsWith("有新版本 1.5.0 (build 57)，当前 build 50")) << status().toStdString();
    EXPECT_EQ(shown("checkUpdate")->text(), "检查更新");

    serveFeed(57, false);
    checkAndWait();
    ASSERT_NE(shown("takeUpdate"), nullptr);
    EXPECT_EQ(shown("takeUpdate")->text(), "下载并打开安装包");
    ASSERT_NE(shown("ignoreUpdate"), nullptr);
    EXPECT_EQ(shown("ignoreUpdate")->text(), "忽略此版本");
}

TEST_F(AppUpdateSettingsRowTest, CheckClearsTheOfferUntilItsAnswerComes) {
    makeRow();
    serveFeed(57, false);
    checkAndWait();
    ASSERT_NE(shown("takeUpdate"), nullptr);
    // Nothing runs the event loop between this click and the checks, so they see the row before
    // the answer can arrive.
    shown("checkUpdate")->click();
    EXPECT_EQ(shown("takeUpdate"), nullptr);
    EXPECT_EQ(shown("ignoreUpdate"), nullptr);
    EXPECT_EQ(shown("checkUpdate")->text(), "检查中…");
    EXPECT_FALSE(shown("checkUpdate")->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !row->checking(); }));
    EXPECT_NE(shown("takeUpdate"), nullptr);
}

TEST_F(AppUpdateSettingsRowTest, IgnoredBuildIsStoredAndOfferedAgainByTheNextCheck) {
    makeRow();
    serveFeed(57, false);
    checkAndWait();
    shown("ignoreUpdate")->click();
    EXPECT_EQ(SettingKeys::updateIgnoredBuild.read(), 57);
    EXPECT_EQ(status(), "已忽略 build 57。可随时再点检查更新。");
    EXPECT_EQ(shown("takeUpdate"), nullptr);

    // The ignored build is stored, but a check asked for by the user offers it all the same.
    checkAndWait();
    ASSERT_NE(shown("takeUpdate"), nullptr);
    EXPECT_EQ(row->available()->build, 57);
}

TEST_F(AppUpdateSettingsRowTest, DownloadKeepsTheOfferUnlessIgnoredMeanwhile) {
    makeRow();
    serveFeed(57, false);
    checkAndWait();
    // The download starts within the click and then waits on the clock, so the busy state can be
    // checked without spinning.
    shown("takeUpdate")->click();
    ASSERT_EQ(downloads.size(), 1);
    EXPECT_EQ(downloads[0].first.build, 57);
    EXPECT_EQ(downloads[0].second, QUrl(cloud.base() + "/api/app/update"));
    EXPECT_EQ(shown("takeUpdate")->text(), "下载中…");
    EXPECT_FALSE(shown("takeUpdate")->isEnabled());
    EXPECT_FALSE(shown("checkUpdate")->isEnabled());
    // Moving the clock finishes the download at once; the row must be idle again and still hold
    // its offer.
    clock.advance(5s);
    EXPECT_EQ(status(), "若已下载，安装包已在文件管理器中显示，安装后请重启 Orvik。失败时会提供官网链接。");
    ASSERT_NE(shown("takeUpdate"), nullptr);
    EXPECT_EQ(shown("takeUpdate")->text(), "下载并打开安装包");
    EXPECT_TRUE(shown("checkUpdate")->isEnabled());

    shown("takeUpdate")->click();
    ASSERT_NE(shown("ignoreUpdate"), nullptr);
    EXPECT_TRUE(shown("ignoreUpdate")->isEnabled());
    // Ignoring is allowed while the second download runs. It withdraws the offer but does not end
    // the download, so checking stays disabled until the clock moves.
    shown("ignoreUpdate")->click();
    EXPECT_EQ(SettingKeys::updateIgnoredBuild.read(), 57);
    EXPECT_EQ(shown("takeUpdate"), nullptr);
    EXPECT_FALSE(shown("checkUpdate")->isEnabled());
    clock.advance(5s);
    EXPECT_EQ(downloads.size(), 2);
    // The ending download still writes its closing text, but must not bring back the offer that
    // was ignored meanwhile.
    EXPECT_EQ(status(), "若已下载，安装包已在文件管理器中显示，安装后请重启 Orvik。失败时会提供官网链接。");
    EXPECT_EQ(shown("takeUpdate"), nullptr);
    EXPECT_TRUE(shown("checkUpdate")->isEnabled());
}

TEST_F(AppUpdateSettingsRowTest, EveryTextIsEnglishUnderAnotherLanguage) {
    // The first language decides: Chinese in second place does not win over German, and German
    // gets the English texts. This replaces the list set by the constructor before the row is
    // made.
    L10n::setPreferredLanguagesForTesting(QStringList{"de-DE", "zh-CN"});
    makeRow();
    EXPECT_EQ(status(), "Check for the latest build from the server");
    EXPECT_EQ(shown("checkUpdate")->text(), "Check for Updates");
    serveFeed(57, false);
    checkAndWait();
    // Shown as written: the "&" underlines nothing and binds no shortcut.
    EXPECT_EQ(shown("takeUpdate")->text(), "Download && Open Installer");
    EXPECT_TRUE(shown("takeUpdate")->shortcut().isEmpty());
    EXPECT_EQ(shown("ignoreUpdate")->text(), "Ignore This Version");
    shown("takeUpdate")->click();
    EXPECT_EQ(shown("takeUpdate")->text(), "Downloading…");
    clock.advance(5s);
    EXPECT_EQ(status(),
              "If downloaded, the installer is shown in your file manager; install it and relaunch Orvik. On "
              "failure we’ll offer the website.");
    shown("ignoreUpdate")->click();
    EXPECT_EQ(status(), "Ignored build 57. You can check again anytime.");
    // The build ignored just above is offered again, now as a required upgrade with its own
    // wording.
    serveFeed(57, true);
    checkAndWait();
    EXPECT_EQ(shown("takeUpdate")->text(), "Upgrade Now");
}

TEST_F(AppUpdateSettingsRowTest, FailuresShowTheirTextAndOfferNothing) {
    makeRow();
    cloud.server().on("GET", "/api/app/update", Reply::json(500, {{"error", "down"}}));
    checkAndWait();
    // Just the start is compared, since the reason follows it.
    EXPECT_TRUE(status().startsWith("检查失败：")) << status().toStdString();
    EXPECT_EQ(shown("takeUpdate"), nullptr);

    // The count is taken first so that the blank address can be shown to fail before any request
    // goes out.
    const int requests = cloud.count("/api/app/update");
    ScopedEnv blank("ORVIKPAL_API_URL", QByteArray(" "));
    checkAndWait();
    EXPECT_EQ(status(), "无法解析更新地址");
    EXPECT_EQ(cloud.count("/api/app/update"), requests);
}
