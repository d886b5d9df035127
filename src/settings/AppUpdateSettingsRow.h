#pragma once

#include <QUrl>
#include <QWidget>
#include <optional>

#include "cloud/AppUpdate.h"
#include "settings/SettingsLinks.h"

class QPushButton;

namespace orvik {

class ToneLabel;

// The about section's update row: checks the update feed by hand, offers the build it found (download, or
// ignore an optional one) and shows one status text. Its texts are Chinese or English by the interface
// language, judged whenever a text is built. It never consults the ignored build: a manual check offers an
// ignored build again; only the launch-time prompt skips it.
class AppUpdateSettingsRow : public QWidget {
    Q_OBJECT
public:
    // `download` hands an offer to the update gate, `check` asks the feed; `localBuild` is the build the feed
    // is compared with.
    AppUpdateSettingsRow(UpdateDownload download, UpdateCheck check,
                         qint64 localBuild = AppUpdate::localBuild(), QWidget* parent = nullptr);

    QString status() const { return status_; }
    bool checking() const { return checking_; }
    bool downloading() const { return downloading_; }
    const std::optional<AppReleaseFeed>& available() const { return available_; }
    bool forceRequired() const { return forceRequired_; }

    // The buttons' actions.
    void check();
    void downloadOffer();
    void ignoreOffer();

private:
    QCoro::Task<> runCheck();
    QCoro::Task<> runDownload(AppReleaseFeed feed, std::optional<QUrl> feedURL);
    void refresh();

    UpdateDownload download_;
    UpdateCheck checkFeed_;
    qint64 localBuild_ = 0;
    QString status_;
    bool checking_ = false;
    std::optional<AppReleaseFeed> available_;
    bool forceRequired_ = false;
    bool downloading_ = false;
    std::optional<QUrl> feedURL_;

    ToneLabel* statusLabel_ = nullptr;
    QPushButton* check_ = nullptr;
    QPushButton* action_ = nullptr;
    QPushButton* ignore_ = nullptr;
};

}  // namespace orvik
