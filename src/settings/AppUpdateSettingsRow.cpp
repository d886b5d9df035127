/*
 * Runs a manual update check and the download of its offer as two coroutines, with one refresh
 * drawing the row from the shared state. check clears the old offer and starts runCheck, which
 * stores the feed address and, if there is one, the new offer with its forced flag; downloadOffer
 * passes copies of offer and address to runDownload. The checking and downloading flags guard
 * against overlap and are set before the coroutine starts. After its wait each coroutine tests
 * whether to stop before it touches the row again.
 */
#include "settings/AppUpdateSettingsRow.h"

#include <QProcessEnvironment>
#include <QPushButton>
#include <QVBoxLayout>

#include "cloud/L10n.h"
#include "cloud/OrvikAPI.h"
#include "core/CancelToken.h"
#include "core/SettingKeys.h"
#include "settings/ButtonRow.h"
#include "settings/ToneLabel.h"
#include "ui/PanelStyle.h"

namespace orvik {

namespace {

QString pick(const QString& chinese, const QString& english) {
    return L10n::isChinese() ? chinese : english;
}

}  // namespace

AppUpdateSettingsRow::AppUpdateSettingsRow(UpdateDownload download, UpdateCheck check, qint64 localBuild,
                                           QWidget* parent)
    : QWidget(parent),
      download_(std::move(download)),
      checkFeed_(std::move(check)),
      localBuild_(localBuild),
      status_(pick(QStringLiteral("点检查更新，对比服务器最新 build"),
                   QStringLiteral("Check for the latest build from the server"))) {
    setObjectName(QStringLiteral("appUpdateRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    statusLabel_ = new ToneLabel(QString(), PanelStyle::TextStyle::caption, ToneLabel::Tone::secondary, this);
    statusLabel_->setObjectName(QStringLiteral("updateStatus"));
    statusLabel_->setWordWrap(true);
    column->addWidget(statusLabel_);

    check_ = ButtonRow::button("checkUpdate");
    action_ = ButtonRow::button("takeUpdate");
    ignore_ = ButtonRow::button("ignoreUpdate");
    column->addWidget(ButtonRow::row({check_, action_, ignore_}));

    connect(check_, &QPushButton::clicked, this, &AppUpdateSettingsRow::check);
    connect(action_, &QPushButton::clicked, this, &AppUpdateSettingsRow::downloadOffer);
    connect(ignore_, &QPushButton::clicked, this, &AppUpdateSettingsRow::ignoreOffer);
    refresh();
}

void AppUpdateSettingsRow::check() {
    if (checking_ || downloading_) {
        return;
    }
    checking_ = true;
    // Dropping the offer first also blocks downloadOffer during the check, since that needs an
    // offer. The forced flag belongs to the offer and goes with it.
    available_.reset();
    forceRequired_ = false;
    refresh();
    runCheck();
}

QCoro::Task<> AppUpdateSettingsRow::runCheck() {
    const ResumeCheck alive(this);
    const auto feedURL =
        AppUpdate::defaultFeedURL(OrvikAPIConfig::resolveBase(QProcessEnvironment::systemEnvironment()));
    if (!feedURL) {
        status_ = pick(QStringLiteral("无法解析更新地址"), QStringLiteral("Could not resolve update URL"));
        // This way out skips the end of the coroutine, so it must clear the flag itself; left set,
        // it would keep the check button disabled and make check return early.
        checking_ = false;
        refresh();
        co_return;
    }
    feedURL_ = feedURL;
    AppUpdateCheckResult result = AppUpdateCheckResult::failed(
        pick(QStringLiteral("无法检查更新"), QStringLiteral("Cannot check for updates")));
    if (checkFeed_) {
        QCoro::Task<AppUpdateCheckResult> asking = checkFeed_(*feedURL, localBuild_);
        result = co_await std::move(asking);
    }
    // The row may be destroyed during the wait, so no member is used before this test.
    if (alive.stopped()) {
        co_return;
    }
    status_ = AppUpdate::statusText(result);
    if (result.kind == AppUpdateCheckResult::Kind::updateAvailable) {
        available_ = result.feed;
        forceRequired_ = result.forced;
    }
    checking_ = false;
    refresh();
}

void AppUpdateSettingsRow::downloadOffer() {
    if (!available_ || downloading_) {
        return;
    }
    downloading_ = true;
    refresh();
    runDownload(*available_, feedURL_);
}

// Both arguments are taken by value because the coroutine can outlive the call. ignoreOffer can
// clear available_ while the download is awaited, and the coroutine's own copies are unaffected.
QCoro::Task<> AppUpdateSettingsRow::runDownload(AppReleaseFeed feed, std::optional<QUrl> feedURL) {
    const ResumeCheck alive(this);
    if (download_) {
        co_await download_(std::move(feed), std::move(feedURL));
    }
    if (alive.stopped()) {
        co_return;
    }
    // The offer stays, so the same build can be taken again.
    status_ = pick(
        QStringLiteral("若已下载，安装包已在文件管理器中显示，安装后请重启 Orvik。失败时会提供官网链接。"),
        QStringLiteral("If downloaded, the installer is shown in your file manager; install it and relaunch "
                       "Orvik. On failure we’ll offer the website."));
    downloading_ = false;
    refresh();
}

void AppUpdateSettingsRow::ignoreOffer() {
    // The method is public, so hiding the button for a forced offer is not enough and the rule is
    // kept here too.
    if (!available_ || forceRequired_) {
        return;
    }
    // The build is read before the reset below empties the offer. The setting takes a double,
    // which is exact for whole numbers up to 2^53.
    SettingKeys::updateIgnoredBuild.write(double(available_->build));
    status_ = L10n::Update::ignored(available_->build);
    available_.reset();
    refresh();
}

void AppUpdateSettingsRow::refresh() {
    // status_ holds finished text, so a refresh repeats it in the language it was built in, while
    // the button texts are picked afresh.
    statusLabel_->setText(status_);
    check_->setText(checking_ ? pick(QStringLiteral("检查中…"), QStringLiteral("Checking…"))
                              : pick(QStringLiteral("检查更新"), QStringLiteral("Check for Updates")));
    check_->setEnabled(!checking_ && !downloading_);
    action_->setVisible(available_.has_value());
    // The order matters: a forced offer being downloaded reads as downloading, not as an upgrade
    // still to take.
    if (downloading_) {
        action_->setText(pick(QStringLiteral("下载中…"), QStringLiteral("Downloading…")));
    } else if (forceRequired_) {
        action_->setText(pick(QStringLiteral("立即升级"), QStringLiteral("Upgrade Now")));
    } else {
        action_->setText(PanelStyle::asWritten(
            pick(QStringLiteral("下载并打开安装包"), QStringLiteral("Download & Open Installer"))));
    }
    action_->setEnabled(!downloading_);
    ignore_->setVisible(available_.has_value() && !forceRequired_);
    ignore_->setText(pick(QStringLiteral("忽略此版本"), QStringLiteral("Ignore This Version")));
}

}  // namespace orvik
