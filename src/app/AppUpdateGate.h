#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>
#include <optional>

#include "cloud/AppUpdate.h"

namespace orvik {

class HttpClient;
class UpdatePrompter;

// The update check's alerts: the launch check, the forced and the optional alert, and the installer download
// with the download page as fallback. Feed and installer come over `http`, which must outlive the calls. Main
// thread only.
namespace AppUpdateGate {

// Starts the launch check in a task on the main thread and returns at once.
void checkOnLaunch(HttpClient& http);
// The launch check itself: feed address from the cloud base, the check, and the alert it calls for. Build 0
// means the build number is unknown (a tree built without git): the check says so in one line and stops, so
// it never forces an upgrade it cannot judge.
QCoro::Task<> runLaunchCheck(HttpClient& http, qint64 localBuild = AppUpdate::localBuild());

// The blocking alert: "update" downloads (or opens the download page) and shows the alert again; any other
// answer ends the program.
QCoro::Task<> presentForce(HttpClient& http, AppReleaseFeed feed, qint64 localBuild,
                           std::optional<QUrl> feedURL);
// The optional alert: "update now" downloads; any other answer ignores this build from now on.
QCoro::Task<> presentSoft(HttpClient& http, AppReleaseFeed feed, qint64 localBuild,
                          std::optional<QUrl> feedURL);
// Downloads the installer, or opens the download page when there is no address or the download failed and the
// user asks for it. Never fails.
QCoro::Task<> downloadOrOpenSite(HttpClient& http, AppReleaseFeed feed, std::optional<QUrl> feedURL);

// The alerts' form; the widget alerts when none is set. Tests install a recorder (nullptr restores the
// widgets).
UpdatePrompter& prompter();
void setPrompter(UpdatePrompter* prompter);

}  // namespace AppUpdateGate
}  // namespace orvik
