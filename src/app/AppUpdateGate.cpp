/*
 * Checks the release feed at launch and turns a newer build into either an alert that keeps
 * returning or one that can be declined. runLaunchCheck gets the result and picks presentForce or
 * presentSoft, and both pass an accepted update to downloadOrOpenSite. Questions go through
 * prompter(), so an installed UpdatePrompter replaces the widget alerts in all of them. The
 * coroutines keep http by reference across suspensions, so the client must outlive them.
 */
#include "app/AppUpdateGate.h"

#include "app/UpdateAlerts.h"
#include "cloud/L10n.h"
#include "cloud/OrvikAPI.h"
#include "core/Diagnostics.h"
#include "core/SettingKeys.h"
#include "platform/DesktopOpener.h"
#include "platform/HttpClient.h"

namespace orvik::AppUpdateGate {

namespace {

// Returns a reference to the pointer itself, so setPrompter can assign through it.
UpdatePrompter*& installed() {
    static UpdatePrompter* p = nullptr;
    return p;
}

QString pick(bool zh, const char* chinese, const char* english) {
    return zh ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}

}  // namespace

UpdatePrompter& prompter() {
    static UpdateAlerts widgets;
    return installed() ? *installed() : widgets;
}

// Ownership stays with the caller, so the object must live until it is replaced; null brings the
// widget alerts back.
void setPrompter(UpdatePrompter* p) {
    installed() = p;
}

// The task is dropped on purpose of not waiting: a QCoro task starts at once and runs on without
// its handle.
void checkOnLaunch(HttpClient& http) {
    runLaunchCheck(http);
}

QCoro::Task<> runLaunchCheck(HttpClient& http, qint64 local) {
    const QString base = OrvikAPIConfig::resolveBase();
    const auto feedURL = AppUpdate::defaultFeedURL(base);
    if (!feedURL) {
        co_return;
    }
    if (local <= 0) {
        // Every feed would look newer than an unknown build, and a forced alert would lock the program.
        Diagnostics::line("UPDATE", QStringLiteral("build number unknown (0): the update check is skipped"));
        co_return;
    }
    const QUrl address = *feedURL;
    const AppUpdateCheckResult result = co_await AppUpdate::check(address, local, http);
    if (result.kind != AppUpdateCheckResult::Kind::updateAvailable) {
        co_return;  // failures show nothing at launch; the settings window shows them on demand
    }
    // Forced is tested first, so shouldAutoPrompt has no say in a mandatory upgrade.
    if (result.forced) {
        co_await presentForce(http, result.feed, local, feedURL);
    } else if (AppUpdate::shouldAutoPrompt(result.feed, local)) {
        co_await presentSoft(http, result.feed, local, feedURL);
    }
}

// The feed and URL are taken by value so that the coroutine frame holds its own copies while an
// alert or download is pending.
QCoro::Task<> presentForce(HttpClient& http, AppReleaseFeed feed, qint64 localBuild,
                           std::optional<QUrl> feedURL) {
    // The alert comes back after every download attempt: only an upgrade or quitting ends it.
    for (;;) {
        // Read again on each round, so a language change shows in the next alert.
        const bool zh = L10n::isChinese();
        UpdateAlert alert;
        alert.style = UpdateAlert::Style::critical;
        alert.title = pick(zh, "必须升级后才能继续", "Upgrade Required");
        alert.message = AppUpdate::statusText(AppUpdateCheckResult::updateAvailable(feed, localBuild, true));
        alert.buttons = QStringList{pick(zh, "去更新", "Update"), pick(zh, "退出", "Quit")};
        const int answer = co_await prompter().ask(alert);
        // Answers are indexes into buttons: 0 is Update, and anything else, such as 1 for Quit,
        // ends the program.
        if (answer != 0) {
            prompter().quitApplication();
            co_return;
        }
        co_await downloadOrOpenSite(http, feed, feedURL);
    }
}

QCoro::Task<> presentSoft(HttpClient& http, AppReleaseFeed feed, qint64 localBuild,
                          std::optional<QUrl> feedURL) {
    const bool zh = L10n::isChinese();
    UpdateAlert alert;
    alert.style = UpdateAlert::Style::informational;
    alert.title = pick(zh, "OrvikPal 有新版本", "OrvikPal Update Available");
    alert.message = AppUpdate::statusText(AppUpdateCheckResult::updateAvailable(feed, localBuild, false));
    alert.buttons = QStringList{pick(zh, "立即更新", "Update Now"), pick(zh, "下次再说", "Not Now")};
    const int answer = co_await prompter().ask(alert);
    if (answer == 0) {
        co_await downloadOrOpenSite(http, feed, feedURL);
    } else {
        // Reached for any answer but 0; declining build 120 stores 120.0. A failed download does
        // not come here, so that build is not recorded as ignored.
        SettingKeys::updateIgnoredBuild.write(double(feed.build));
    }
}

QCoro::Task<> downloadOrOpenSite(HttpClient& http, AppReleaseFeed feed, std::optional<QUrl> feedURL) {
    const bool zh = L10n::isChinese();
    auto address = AppUpdate::resolveDmgURL(feed, feedURL);
    if (!address && !feed.dmgURL.isEmpty()) {
        if (const QUrl untrimmed(feed.dmgURL, QUrl::StrictMode); untrimmed.isValid()) {
            address = untrimmed;
        }
    }
    if (address) {
        const QUrl installer = *address;
        const Result<QString> saved = co_await AppUpdate::downloadAndOpen(installer, http);
        if (saved) {
            // Success ends silently here, after which presentForce asks again.
            co_return;
        }
        UpdateAlert alert;
        alert.style = UpdateAlert::Style::warning;
        alert.title = pick(zh, "下载失败", "Download Failed");
        alert.message = saved.error().message + pick(zh, "\n\n请打开官网下载页手动安装。",
                                                     "\n\nOpen the website download page instead.");
        alert.buttons = QStringList{pick(zh, "打开官网", "Open Website"), pick(zh, "取消", "Cancel")};
        const int answer = co_await prompter().ask(alert);
        if (answer == 0) {
            DesktopOpener::openUrl(AppUpdate::downloadPage(zh));
        }
        co_return;
    }
    // With no usable installer address, the download page opens without asking first.
    DesktopOpener::openUrl(AppUpdate::downloadPage(zh));
}

}  // namespace orvik::AppUpdateGate
