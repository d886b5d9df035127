#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>
#include <functional>
#include <optional>

#include "cloud/AppUpdate.h"
#include "platform/Appearance.h"

namespace orvik {

class AuthSession;
class CloudConfig;
class VisiblePet;

// Hands an offered build to the application's update gate: download the installer (or open the download page)
// and return when that has ended, whatever its outcome.
using UpdateDownload = std::function<QCoro::Task<>(AppReleaseFeed feed, std::optional<QUrl> feedURL)>;
// Asks the feed, over the application's own client, what it offers against `localBuild`. Never fails.
using UpdateCheck = std::function<QCoro::Task<AppUpdateCheckResult>(QUrl feedURL, qint64 localBuild)>;

// What the settings window works with that the application object owns; each outlives the controller.
struct SettingsLinks {
    AuthSession& auth;
    VisiblePet* pet = nullptr;  // the desktop pet; none in runs without one
    // The appearance the user chose; none follows the desktop. Read whenever the window takes it.
    std::function<std::optional<Appearance>()> appearance = {};
    // The remote configuration in force: the announcements and the sign-in server. None counts as no
    // configuration yet (the built-in sign-in, no announcements).
    const CloudConfig* cloudConfig = nullptr;
    // The update row's download; none leaves the offer's button without effect.
    UpdateDownload downloadUpdate = {};
    // The update row's check; without one a check fails at once.
    UpdateCheck checkUpdate = {};
    // Whether a tray host shows the program's icon now; none counts as yes. Without one the desktop pet is
    // the only way into the panel, so its switch cannot put it away.
    std::function<bool()> trayHost = {};
};

}  // namespace orvik
