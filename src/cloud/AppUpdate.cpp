#include "cloud/AppUpdate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>
#include <cerrno>
#include <cmath>

#include "cloud/L10n.h"
#include "core/SettingKeys.h"
#include "platform/BuildInfo.h"
#include "platform/Decimal.h"
#include "platform/DesktopOpener.h"
#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "platform/Json.h"

namespace orvik {

namespace {

using namespace std::chrono_literals;

// A JSON number with a whole value in the 64-bit range.
std::optional<qint64> wholeNumber(const QJsonValue& v) {
    if (!v.isDouble()) {
        return std::nullopt;
    }
    if (v.toVariant().typeId() == QMetaType::LongLong) {
        return v.toInteger();
    }
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return qint64(d);
}

// A build number: a whole JSON number, or a non-empty text of a strict decimal integer.
qint64 buildNumber(const QJsonObject& o, const QString& key, qint64 fallback) {
    const QJsonValue v = o.value(key);
    if (const auto n = wholeNumber(v)) {
        return *n;
    }
    if (v.isString() && !v.toString().isEmpty()) {
        return parseDecimalInt64(v.toString()).value_or(fallback);
    }
    return fallback;
}

std::optional<QUrl> formedAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid()) {
        return std::nullopt;
    }
    return url;
}

QString downloadsFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return folder.isEmpty() ? QDir::homePath() + QStringLiteral("/Downloads") : folder;
}

Error fileError() {
    return Error{ErrorSource::transport, int(NetError::fileError), netErrorText(NetError::fileError)};
}

// The longest installer name taken from an address, in bytes.
constexpr qsizetype kMaxNameBytes = 200;

// How many numbered names are tried before the download counts as failed.
constexpr int kMaxNumberedNames = 1000;

// Copies `from` into `to`, which must not exist yet: created exclusively, so whatever another program puts
// there meanwhile stays its own. A failed copy leaves nothing. False when `to` exists too.
bool copyToNewFile(const QString& from, const QString& to) {
    QFile source(from);
    QFile target(to);
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return false;
    }
    QByteArray piece;
    while (!(piece = source.read(1 << 20)).isEmpty()) {
        if (target.write(piece) != piece.size()) {
            break;
        }
    }
    if (!source.atEnd() || !target.flush()) {
        target.remove();
        return false;
    }
    return true;
}

// Puts the downloaded file into `folder` under `name`, else under the first free of "name (1).ext",
// "name (2).ext" ... as a browser does: nothing there is ever replaced, whatever it is (a user's file of
// that name, a folder, a link). Each name is taken exclusively, so a file that appears there meanwhile is
// not replaced either. The path it was saved at; none when it could not be saved.
std::optional<QString> placeWithoutReplacing(const QString& partial, const QString& folder,
                                             const QString& name) {
    const QByteArray from = QFile::encodeName(partial);
    for (int n = 0; n < kMaxNumberedNames; ++n) {
        const QString candidate = folder + QLatin1Char('/') + AppUpdate::numberedFileName(name, n);
        // A hard link fails when the name is taken, with no window in which something else could be.
        if (::link(from.constData(), QFile::encodeName(candidate).constData()) == 0) {
            return candidate;
        }
        if (errno == EEXIST) {
            continue;
        }
        // A file system without hard links: an exclusively created copy.
        if (QFileInfo(candidate).exists() || QFileInfo(candidate).isSymLink()) {
            continue;
        }
        return copyToNewFile(partial, candidate) ? std::optional(candidate) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

Result<AppReleaseFeed> AppReleaseFeed::decode(const QByteArray& body) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        return Error{ErrorSource::decoding, int(parseError.error),
                     parseError.error != QJsonParseError::NoError
                         ? parseError.errorString()
                         : QStringLiteral("the feed is not a JSON object")};
    }
    const QJsonObject o = doc.object();
    AppReleaseFeed feed;
    feed.marketingVersion = json::optStr(o, QStringLiteral("marketingVersion"))
                                .value_or(json::str(o, QStringLiteral("version"), QStringLiteral("0.0.0")));
    feed.build = buildNumber(o, QStringLiteral("build"), 0);
    feed.dmgURL = json::optStr(o, QStringLiteral("dmgURL")).value_or(json::str(o, QStringLiteral("url")));
    feed.notes = json::optStr(o, QStringLiteral("notes"));
    feed.notesZh = json::optStr(o, QStringLiteral("notesZh"));
    feed.publishedAt = json::optStr(o, QStringLiteral("publishedAt"));
    feed.minOS = json::optStr(o, QStringLiteral("minOS"));
    feed.channel = json::optStr(o, QStringLiteral("channel"));
    feed.minSupportedBuild = buildNumber(o, QStringLiteral("minSupportedBuild"), 1);
    feed.forceUpdate = json::boolean(o, QStringLiteral("forceUpdate"), false);
    return feed;
}

std::optional<QString> AppReleaseFeed::localizedNotes(bool chinese) const {
    if (chinese && notesZh && !notesZh->trimmed().isEmpty()) {
        return notesZh->trimmed();
    }
    if (notes && !notes->trimmed().isEmpty()) {
        return notes->trimmed();
    }
    return std::nullopt;
}

AppUpdateCheckResult AppUpdateCheckResult::upToDate(qint64 local, qint64 remote) {
    AppUpdateCheckResult r;
    r.kind = Kind::upToDate;
    r.localBuild = local;
    r.remoteBuild = remote;
    return r;
}

AppUpdateCheckResult AppUpdateCheckResult::updateAvailable(AppReleaseFeed feed, qint64 local, bool forced) {
    AppUpdateCheckResult r;
    r.kind = Kind::updateAvailable;
    r.feed = std::move(feed);
    r.localBuild = local;
    r.forced = forced;
    return r;
}

AppUpdateCheckResult AppUpdateCheckResult::failed(QString message) {
    AppUpdateCheckResult r;
    r.kind = Kind::failed;
    r.message = std::move(message);
    return r;
}

AppUpdateCheckResult AppUpdateCheckResult::feedEmpty() {
    return AppUpdateCheckResult{};
}

namespace AppUpdate {

QString preferredChannel() {
    const QString channel = SettingKeys::updateChannel.stored().value_or(QString()).trimmed();
    return channel.isEmpty() ? QStringLiteral("stable") : channel;
}

std::optional<QUrl> defaultFeedURL(const QString& apiBase) {
    QString base = apiBase;
    while (base.startsWith(QLatin1Char('/'))) {
        base.remove(0, 1);
    }
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    QString text = base + QStringLiteral("/api/app/update");
    const QString channel = preferredChannel();
    if (channel != QLatin1String("stable")) {
        text += QStringLiteral("?channel=") + channel;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

qint64 localBuild() {
    return BuildInfo::buildNumber();
}

qint64 localBuild(const QVariant& entry) {
    switch (entry.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return entry.toLongLong();
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = entry.toDouble();
            if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
                return 0;
            }
            return qint64(std::trunc(d));
        }
        case QMetaType::QString:
            return parseDecimalInt64(entry.toString().trimmed()).value_or(0);
        default:
            return 0;
    }
}

QCoro::Task<AppUpdateCheckResult> check(QUrl feedURL, qint64 localBuild, HttpClient& client) {
    HttpRequest request(feedURL);
    request.timeout = 15s;
    request.totalTimeout = 15s;
    request.maxBodyBytes = 1 << 20;  // a list of releases
    const HttpResponse res = co_await client.getJson(request);
    if (!res.answered()) {
        co_return AppUpdateCheckResult::failed(res.errorText);
    }
    if (res.status < 200 || res.status > 299) {
        co_return AppUpdateCheckResult::failed(QStringLiteral("HTTP ") + QString::number(res.status));
    }
    const auto feed = AppReleaseFeed::decode(res.body);
    if (!feed) {
        co_return AppUpdateCheckResult::failed(feed.error().message);
    }
    co_return evaluate(*feed, localBuild);
}

AppUpdateCheckResult evaluate(const AppReleaseFeed& feed, qint64 localBuild) {
    const qint64 b = feed.build;
    const qint64 m = feed.minSupportedBuild;
    const qint64 l = localBuild;
    if (b <= 0 && m <= 1) {
        return AppUpdateCheckResult::feedEmpty();
    }
    // A feed whose minimum lies above its own build would lock out the build it offers, or a newer one; a
    // build at or above the offered one is current whatever the minimum says.
    const bool current = b > 0 && l >= b;
    if (l < std::max<qint64>(m, 1) && !current) {
        return AppUpdateCheckResult::updateAvailable(feed, l, true);
    }
    if (feed.forceUpdate && l < b) {
        return AppUpdateCheckResult::updateAvailable(feed, l, true);
    }
    if (b <= 0) {
        return AppUpdateCheckResult::feedEmpty();
    }
    if (l >= b) {
        return AppUpdateCheckResult::upToDate(l, b);
    }
    return AppUpdateCheckResult::updateAvailable(feed, l, false);
}

bool shouldAutoPrompt(const AppReleaseFeed& feed, qint64 localBuild) {
    const AppUpdateCheckResult result = evaluate(feed, localBuild);
    if (result.kind != AppUpdateCheckResult::Kind::updateAvailable) {
        return false;
    }
    if (result.forced) {
        return true;
    }
    const double ignored = SettingKeys::updateIgnoredBuild.read();
    return double(feed.build) != ignored;
}

QString statusText(const AppUpdateCheckResult& result) {
    const bool zh = L10n::isChinese();
    using Kind = AppUpdateCheckResult::Kind;
    switch (result.kind) {
        case Kind::upToDate:
            return zh ? QStringLiteral("已是最新（本机 build ") + QString::number(result.localBuild) +
                            QStringLiteral("，远端 ") + QString::number(result.remoteBuild) +
                            QStringLiteral("）")
                      : QStringLiteral("Up to date (local build ") + QString::number(result.localBuild) +
                            QStringLiteral(", remote ") + QString::number(result.remoteBuild) +
                            QStringLiteral(")");
        case Kind::failed:
            return (zh ? QStringLiteral("检查失败：") : QStringLiteral("Check failed: ")) + result.message;
        case Kind::feedEmpty:
            return zh ? QStringLiteral("暂无可用更新信息") : QStringLiteral("No release feed yet");
        case Kind::updateAvailable:
            break;
    }
    const AppReleaseFeed& feed = result.feed;
    QString text = zh ? QStringLiteral("有新版本 ") + feed.marketingVersion + QStringLiteral(" (build ") +
                            QString::number(feed.build) + QStringLiteral(")，当前 build ") +
                            QString::number(result.localBuild)
                      : QStringLiteral("Update ") + feed.marketingVersion + QStringLiteral(" (build ") +
                            QString::number(feed.build) + QStringLiteral("); you have ") +
                            QString::number(result.localBuild);
    if (result.forced) {
        text += zh ? QStringLiteral("。此版本须升级后才能继续使用。")
                   : QStringLiteral(". This release requires an upgrade.");
    }
    if (feed.dmgURL.trimmed().isEmpty()) {
        text += zh ? QStringLiteral(" 安装包地址未配置，请打开官网下载页。")
                   : QStringLiteral(" Installer URL missing — open the download page.");
    }
    if (const auto notes = feed.localizedNotes(zh)) {
        text += QLatin1Char('\n') + *notes;
    }
    return text;
}

std::optional<QUrl> resolveDmgURL(const AppReleaseFeed& feed, const std::optional<QUrl>& feedURL) {
    const QString text = feed.dmgURL.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const auto own = formedAddress(text);
    if (own && !own->scheme().isEmpty()) {
        return own;
    }
    if (feedURL) {
        const QUrl root = feedURL->resolved(QUrl(QStringLiteral("/")));
        if (root.isValid() && !root.isRelative()) {
            if (!own) {
                return std::nullopt;
            }
            const QUrl resolved = root.resolved(*own);
            if (!resolved.isValid() || resolved.isRelative()) {
                return std::nullopt;
            }
            return resolved;
        }
    }
    return own;
}

QString installerFileName(const QUrl& address) {
    // The raw last segment, decoded only afterwards: an escaped "/" must not split the name, nor hide a "..".
    const QString last = address.path(QUrl::FullyEncoded).section(QLatin1Char('/'), -1);
    const QString name = QUrl::fromPercentEncoding(last.toUtf8());
    // Room is left for a number (" (12)") within the 255 bytes a file name may have.
    const bool fits = name.toUtf8().size() <= kMaxNameBytes;
    return isSafePathComponent(name) && fits ? name : QString::fromLatin1(fallbackFileName);
}

QString numberedFileName(const QString& name, int n) {
    if (n == 0) {
        return name;
    }
    // The extension is the part from the last dot on, unless that dot starts the name (".profile").
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const qsizetype end = dot > 0 ? dot : name.size();
    return name.left(end) + QStringLiteral(" (%1)").arg(n) + name.mid(end);
}

QCoro::Task<Result<QString>> downloadAndOpen(QUrl address, HttpClient& client) {
    const QString folder = downloadsFolder();
    if (!QDir().mkpath(folder)) {
        co_return fileError();
    }
    // Beside its destination, so that placing it there is a link on the same file system, not a copy.
    QTemporaryDir scratch(folder + QStringLiteral("/.orvik-update-XXXXXX"));
    if (!scratch.isValid()) {
        co_return fileError();
    }
    const QString partial = scratch.filePath(QStringLiteral("installer.part"));
    HttpRequest request(address);
    // An installer over a slow line may take a while, but not for ever, and it is no gigabyte.
    request.totalTimeout = 1h;
    request.maxBodyBytes = 1LL << 30;
    const HttpResponse res = co_await client.download(request, partial);
    if (res.isHttp() && (res.status < 200 || res.status > 299)) {
        co_return Error{ErrorSource::update, res.status,
                        QStringLiteral("下载失败 HTTP ") + QString::number(res.status)};
    }
    if (res.error != NetError::none) {
        co_return Error{ErrorSource::transport, int(res.error), res.errorText};
    }

    const std::optional<QString> destination =
        placeWithoutReplacing(partial, folder, installerFileName(address));
    if (!destination) {
        co_return fileError();
    }
    DesktopOpener::revealFile(*destination);
    co_return *destination;
}

QUrl downloadPage(bool chinese) {
    return QUrl(chinese ? QStringLiteral("https://orviklabs.ai/zh/download/")
                        : QStringLiteral("https://orviklabs.ai/download/"));
}

}  // namespace AppUpdate
}  // namespace orvik
