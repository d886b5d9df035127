#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <optional>

#include "cloud/ChatError.h"
#include "core/Result.h"

namespace orvik {

class HttpClient;

// The release feed's description of the newest build of a channel. Decoded leniently: every key is optional.
struct AppReleaseFeed {
    QString marketingVersion = QStringLiteral("0.0.0");
    qint64 build = 0;
    QString dmgURL;  // the installer's address, absolute or relative to the feed's host
    std::optional<QString> notes;
    std::optional<QString> notesZh;
    std::optional<QString> publishedAt;
    std::optional<QString> minOS;
    std::optional<QString> channel;
    qint64 minSupportedBuild = 1;
    bool forceUpdate = false;

    bool operator==(const AppReleaseFeed&) const = default;

    // Fails only when the body is not a JSON object.
    static Result<AppReleaseFeed> decode(const QByteArray& body);
    // The trimmed Chinese notes when `chinese` and they are not blank, else the trimmed notes, else none.
    std::optional<QString> localizedNotes(bool chinese) const;
};

// What an update check found.
struct AppUpdateCheckResult {
    enum class Kind { upToDate, updateAvailable, failed, feedEmpty };

    Kind kind = Kind::feedEmpty;
    qint64 localBuild = 0;   // upToDate, updateAvailable
    qint64 remoteBuild = 0;  // upToDate
    AppReleaseFeed feed;     // updateAvailable
    bool forced = false;     // updateAvailable
    QString message;         // failed

    static AppUpdateCheckResult upToDate(qint64 local, qint64 remote);
    static AppUpdateCheckResult updateAvailable(AppReleaseFeed feed, qint64 local, bool forced);
    static AppUpdateCheckResult failed(QString message);
    static AppUpdateCheckResult feedEmpty();

    bool operator==(const AppUpdateCheckResult&) const = default;
};

// The update check's logic: feed address, evaluation, texts and the installer download. No state beyond the
// two user-defaults keys.
namespace AppUpdate {

// Saved under this name when the installer address has no usable last path component.
inline constexpr const char* fallbackFileName = "OrvikPal-update.dmg";

// The channel setting, trimmed; "stable" when missing or blank.
QString preferredChannel();
// <base without "/" at its ends>/api/app/update, plus "?channel=<channel>" for any channel but "stable".
std::optional<QUrl> defaultFeedURL(const QString& apiBase);
// The build number of this program, compiled in.
qint64 localBuild();
// A build-number entry: a number's integer value, or a text trimmed and read as a decimal integer; 0
// otherwise.
qint64 localBuild(const QVariant& entry);

// GET the feed (15 s, never from a cache) and evaluate it. Never fails: failures become `failed`.
QCoro::Task<AppUpdateCheckResult> check(QUrl feedURL, qint64 localBuild, HttpClient& client);
AppUpdateCheckResult evaluate(const AppReleaseFeed& feed, qint64 localBuild);
// Whether the launch check shows its alert: always for a forced update, for an optional one unless the user
// declined that build.
bool shouldAutoPrompt(const AppReleaseFeed& feed, qint64 localBuild);
// One line (with notes, several) in the current language.
QString statusText(const AppUpdateCheckResult& result);

// The absolute installer address; a relative one is taken from the root of the feed's host.
std::optional<QUrl> resolveDmgURL(const AppReleaseFeed& feed, const std::optional<QUrl>& feedURL);
// The name the installer is saved under: the address's last path component when it is a safe file name,
// else the fallback name.
QString installerFileName(const QUrl& address);
// The n-th name a copy of `name` gets beside it: the name itself for 0, else "app (n).dmg" ("notes (n)"
// without an extension, ".profile (n)" for a name that only starts with a dot).
QString numberedFileName(const QString& name, int n);
// Downloads the installer into the Downloads folder and shows it in the file manager (it is not opened:
// opening a downloaded file can run code). Nothing there is replaced: when the name is taken, it is saved
// under the first free numbered name (numberedFileName). The address must be https (http only on this
// machine). Returns the saved file's path.
QCoro::Task<Result<QString>> downloadAndOpen(QUrl address, HttpClient& client);
// The maker's download page for a Chinese or another interface.
QUrl downloadPage(bool chinese);

}  // namespace AppUpdate
}  // namespace orvik
