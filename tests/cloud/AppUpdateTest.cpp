/*
 * Exercises the update check from feed to saved installer: decoding the JSON feed, weighing it
 * against the local build, wording the result, and downloading the file into Downloads. The pure
 * steps are driven by tables of inputs and expected results. The network steps run against a fake
 * HTTP server, with a temporary home for settings and files. The fixture replaces the preferred
 * languages and the desktop opener through static setters, so its destructor has to put both back.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include "cloud/AppUpdate.h"
#include "cloud/L10n.h"
#include "core/SettingKeys.h"
#include "platform/BuildInfo.h"
#include "platform/DesktopOpener.h"
#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/TempHome.h"

using namespace orvik;
using namespace orvik::test;
using Kind = AppUpdateCheckResult::Kind;
using Reply = FakeHttpServer::Reply;

namespace {

// Goes through JSON text so that tables written as objects still pass the real decoder. The result
// is unwrapped unchecked, so use it only for input that must decode; failing input is given to
// decode directly.
AppReleaseFeed feedOf(const QJsonObject& o) {
    return AppReleaseFeed::decode(QJsonDocument(o).toJson()).value();
}

// Shared ground for tests that touch settings, files, language or the network. The home holds both
// the defaults and the Downloads folder, so settings and saved files do not carry over between
// tests.
class UpdateTest : public ::testing::Test {
protected:
    UpdateTest() {
        L10n::setPreferredLanguagesForTesting(QStringList{"en-US"});
        // Takes the place of the desktop: each address is recorded, and true reports the call as
        // handled.
        DesktopOpener::setHandler([this](const DesktopOpener::Call& call) {
            calls << call.url;
            return true;
        });
    }
    // Both overrides were set through static functions and would outlive the fixture. The handler
    // also captures this, so leaving it installed would leave a dangling pointer for the next
    // caller.
    ~UpdateTest() override {
        L10n::setPreferredLanguagesForTesting(std::nullopt);
        DesktopOpener::setHandler(nullptr);
    }
    QString downloads() const { return home.path() + "/Downloads"; }

    TempHome home;
    FakeHttpServer server;
    HttpClient client;
    // Addresses passed to the desktop opener, in call order; an empty list means nothing was
    // revealed or opened.
    QList<QUrl> calls;
};

}  // namespace

TEST(AppReleaseFeed, DecodesKeyByKeyWithDefaults) {
    const AppReleaseFeed empty = feedOf({});
    EXPECT_EQ(empty, AppReleaseFeed{});
    EXPECT_EQ(empty.marketingVersion, "0.0.0");
    EXPECT_EQ(empty.minSupportedBuild, 1);

    // Older-style keys fill in for absent ones: version for marketingVersion, url for dmgURL. A
    // value of the wrong type counts as absent, so the number 3 gives no notes and the string
    // "true" does not force an update.
    const AppReleaseFeed fallbacks = feedOf({{"version", "2.1.0"},
                                             {"url", "https://x/a.dmg"},
                                             {"notes", 3},
                                             {"notesZh", "中文"},
                                             {"forceUpdate", "true"}});
    EXPECT_EQ(fallbacks.marketingVersion, "2.1.0");
    EXPECT_EQ(fallbacks.dmgURL, "https://x/a.dmg");
    EXPECT_FALSE(fallbacks.notes.has_value());
    EXPECT_EQ(fallbacks.notesZh, "中文");
    EXPECT_FALSE(fallbacks.forceUpdate);
    // With both keys present, marketingVersion wins over version.
    EXPECT_EQ(feedOf({{"marketingVersion", "3.0"}, {"version", "2.1.0"}}).marketingVersion, "3.0");

    // A build may be a whole number or a string of digits with an optional plus sign. Surrounding
    // spaces, fractions and null give 0, and so does a string of twenty nines, which is beyond the
    // range of qint64.
    const struct {
        QJsonValue build;
        qint64 expected;
    } builds[] = {{42, 42},
                  {"42", 42},
                  {"+42", 42},
                  {" 42", 0},
                  {"42 ", 0},
                  {"", 0},
                  {42.5, 0},
                  {"99999999999999999999", 0},
                  {QJsonValue::Null, 0}};
    for (const auto& b : builds) {
        EXPECT_EQ(feedOf({{"build", b.build}}).build, b.expected)
            << QJsonDocument(QJsonObject{{"b", b.build}}).toJson().toStdString();
        // The minimum is read by the same rules, but an unreadable one becomes 1 rather than 0,
        // matching the default of an empty feed.
        EXPECT_EQ(feedOf({{"minSupportedBuild", b.build}}).minSupportedBuild,
                  b.expected == 0 ? 1 : b.expected);
    }
    // A bad value under one key falls back to a default, but a document that is not a JSON object
    // is an error with a message.
    const auto list = AppReleaseFeed::decode("[1]");
    ASSERT_FALSE(list.has_value());
    EXPECT_FALSE(list.error().message.isEmpty());
    EXPECT_FALSE(AppReleaseFeed::decode("not json").has_value());
}

// The rows pin the order of the rules. A local build below the minimum is forced to update even
// when the feed's build is 0; otherwise build 0 means an empty feed. With build 40 and minimum 50,
// the minimum is effectively 40: local 45 and 40 are up to date, 39 is forced. The forceUpdate
// flag matters only when the feed is newer, so local 60 against build 60 stays unforced.
TEST(AppUpdate, EvaluatesTheFeedAgainstTheLocalBuild) {
    const struct {
        QJsonObject feed;
        qint64 local;
        Kind kind;
        bool forced;
    } cases[] = {
        {{}, 5, Kind::feedEmpty, false},
        {{{"build", 42}}, 41, Kind::updateAvailable, false},
        {{{"build", 42}}, 42, Kind::upToDate, false},
        {{{"build", 42}}, 43, Kind::upToDate, false},
        {{{"build", 60}, {"minSupportedBuild", 50}}, 49, Kind::updateAvailable, true},
        {{{"build", 60}, {"minSupportedBuild", 50}}, 50, Kind::updateAvailable, false},
        {{{"build", 60}, {"forceUpdate", true}}, 59, Kind::updateAvailable, true},
        {{{"build", 60}, {"forceUpdate", true}}, 60, Kind::upToDate, false},
        {{{"build", 1}},
         0,
         Kind::updateAvailable,
         true},  // an unreadable build number is below every minimum
        {{{"build", 0}, {"minSupportedBuild", 5}}, 3, Kind::updateAvailable, true},
        {{{"build", 0}, {"minSupportedBuild", 5}}, 7, Kind::feedEmpty, false},
        // A minimum above the feed's own build never locks out the build it offers or a newer one.
        {{{"build", 40}, {"minSupportedBuild", 50}}, 45, Kind::upToDate, false},
        {{{"build", 40}, {"minSupportedBuild", 50}}, 40, Kind::upToDate, false},
        {{{"build", 40}, {"minSupportedBuild", 50}}, 39, Kind::updateAvailable, true},
    };
    for (const auto& c : cases) {
        const auto result = AppUpdate::evaluate(feedOf(c.feed), c.local);
        SCOPED_TRACE(QJsonDocument(c.feed).toJson(QJsonDocument::Compact).toStdString() + " local " +
                     std::to_string(c.local));
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.forced, c.forced);
        // The local build is compared only for kinds that report it in their text; an empty feed
        // has no build to set it against.
        if (c.kind != Kind::feedEmpty) {
            EXPECT_EQ(result.localBuild, c.local);
        }
    }
    // The local build comes first and the remote one second; both are integers, so a swap would
    // compile.
    EXPECT_EQ(AppUpdate::evaluate(feedOf({{"build", 42}}), 43), AppUpdateCheckResult::upToDate(43, 42));
}

TEST(AppUpdate, ReadsTheLocalBuildEntry) {
    const struct {
        QVariant entry;
        qint64 build;
    } cases[] = {{QVariant(17), 17},   {QVariant(17.9), 17},           {QVariant(" 17\n"), 17},
                 {QVariant("-3"), -3}, {QVariant("17a"), 0},           {QVariant(""), 0},
                 {QVariant(), 0},      {QVariant(QStringList{"1"}), 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(AppUpdate::localBuild(c.entry), c.build) << c.entry.toString().toStdString();
    }
    EXPECT_EQ(AppUpdate::localBuild(), BuildInfo::buildNumber());  // compiled in
}

TEST(AppUpdate, ResolvesInstallerAddressesAndSafeFileNames) {
    // The port and the query are there on purpose: a resolved installer address must keep :8443
    // and drop channel=beta.
    const QUrl feed("https://updates.example:8443/api/app/update?channel=beta");
    // Addresses are trimmed first, and blank ones give no result. A relative path is taken from
    // the host's root, so files/app.dmg becomes /files/app.dmg and not /api/app/files/app.dmg as
    // ordinary URL resolution would have it. Without a feed address the path stays relative.
    const struct {
        const char* dmg;
        std::optional<QUrl> feedURL;
        const char* resolved;  // "" for none
    } cases[] = {
        {"https://cdn.example/app-1.2.dmg", feed, "https://cdn.example/app-1.2.dmg"},
        {"  /files/app.dmg\n", feed, "https://updates.example:8443/files/app.dmg"},
        {"files/app.dmg", feed, "https://updates.example:8443/files/app.dmg"},
        {"/files/app.dmg", std::nullopt, "/files/app.dmg"},
        {"   ", feed, ""},
        {"", feed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dmg);
        AppReleaseFeed f;
        f.dmgURL = QString::fromLatin1(c.dmg);
        const auto url = AppUpdate::resolveDmgURL(f, c.feedURL);
        // An absent result is turned into an empty QUrl, whose text is "", so the table can write
        // "" for none.
        EXPECT_EQ(url.value_or(QUrl()).toString(), QString::fromLatin1(c.resolved));
    }

    // The name comes from the decoded end of the path. Dots alone, or slashes and backslashes
    // hidden as %2F and %5C, could lead out of Downloads, so they give the fixed fallback name; a
    // harmless %20 simply becomes a space.
    const struct {
        const char* address;
        const char* name;
    } names[] = {
        {"https://cdn.example/dl/app-1.2.dmg", "app-1.2.dmg"},
        {"https://cdn.example/dl/..", "OrvikPal-update.dmg"},
        {"https://cdn.example/dl/.", "OrvikPal-update.dmg"},
        {"https://cdn.example/dl/%2F..%2F", "OrvikPal-update.dmg"},
        {"https://cdn.example/dl/..%5C..%5Cx", "OrvikPal-update.dmg"},
        {"https://cdn.example/dl/", "OrvikPal-update.dmg"},
        {"https://cdn.example", "OrvikPal-update.dmg"},
        {"https://cdn.example/dl/Orvik%20Pal.dmg", "Orvik Pal.dmg"},
    };
    for (const auto& n : names) {
        EXPECT_EQ(AppUpdate::installerFileName(QUrl(QString::fromLatin1(n.address))), n.name) << n.address;
    }
    // A name too long for a file once it is numbered.
    EXPECT_EQ(AppUpdate::installerFileName(QUrl("https://cdn.example/dl/" + QString(240, 'a') + ".dmg")),
              "OrvikPal-update.dmg");
}

TEST_F(UpdateTest, FeedAddressFollowsTheChannel) {
    // Trailing slashes of the base are dropped, so the path does not start with a double slash. No
    // channel has been set yet, and no query is added.
    EXPECT_EQ(AppUpdate::defaultFeedURL("https://api.example//")->toString(),
              "https://api.example/api/app/update");
    home.defaults().set(SettingKeys::updateChannel.name, "beta");
    EXPECT_EQ(AppUpdate::defaultFeedURL("https://api.example")->toString(),
              "https://api.example/api/app/update?channel=beta");
    // A channel of nothing but whitespace counts as stable, and stable is expressed by leaving the
    // query out.
    home.defaults().set(SettingKeys::updateChannel.name, "  \n");
    EXPECT_EQ(AppUpdate::preferredChannel(), "stable");
    home.defaults().set(SettingKeys::updateChannel.name, "stable");
    EXPECT_FALSE(AppUpdate::defaultFeedURL("https://api.example")->hasQuery());
    EXPECT_FALSE(AppUpdate::defaultFeedURL("not an address").has_value());
}

TEST_F(UpdateTest, AutoPromptSkipsTheDeclinedBuildOnly) {
    const AppReleaseFeed soft = feedOf({{"build", 60}});
    EXPECT_TRUE(AppUpdate::shouldAutoPrompt(soft, 59));
    // The declined build stays set for the rest of the test. It is matched exactly: 60 is skipped,
    // but 61 prompts again, and a forced update to 60 prompts in spite of it.
    home.defaults().set(SettingKeys::updateIgnoredBuild.name, 60);
    EXPECT_FALSE(AppUpdate::shouldAutoPrompt(soft, 59));
    EXPECT_TRUE(AppUpdate::shouldAutoPrompt(feedOf({{"build", 61}}), 59));
    EXPECT_TRUE(AppUpdate::shouldAutoPrompt(feedOf({{"build", 60}, {"forceUpdate", true}}), 59));
    EXPECT_FALSE(AppUpdate::shouldAutoPrompt(soft, 60));
}

TEST_F(UpdateTest, StatusTextsInBothLanguages) {
    const AppReleaseFeed feed =
        feedOf({{"marketingVersion", "1.4.0"}, {"build", 60}, {"notes", " Fixes \n"}, {"notesZh", "修复"}});
    // Forced and without an installer address, so the text carries both extra sentences. The notes
    // follow on a line of their own, trimmed.
    const auto forced = AppUpdateCheckResult::updateAvailable(feed, 12, true);
    EXPECT_EQ(AppUpdate::statusText(forced),
              "Update 1.4.0 (build 60); you have 12. This release requires an upgrade. Installer URL missing "
              "— open "
              "the download page.\nFixes");
    // Build numbers are written without a thousands separator, as 12000 shows.
    EXPECT_EQ(AppUpdate::statusText(AppUpdateCheckResult::upToDate(12000, 60)),
              "Up to date (local build 12000, remote 60)");
    EXPECT_EQ(AppUpdate::statusText(AppUpdateCheckResult::failed("HTTP 500")), "Check failed: HTTP 500");
    EXPECT_EQ(AppUpdate::statusText(AppUpdateCheckResult::feedEmpty()), "No release feed yet");
    EXPECT_EQ(L10n::Update::ignored(60), "Ignored build 60. You can check again anytime.");

    // A regional Chinese tag at the head of the list is enough to switch the texts, even with
    // English after it.
    L10n::setPreferredLanguagesForTesting(QStringList{"zh-Hant-TW", "en-US"});
    EXPECT_TRUE(L10n::isChinese());
    EXPECT_EQ(AppUpdate::statusText(forced),
              "有新版本 1.4.0 (build 60)，当前 build 12。此版本须升级后才能继续使用。 "
              "安装包地址未配置，请打开官网下载页。\n修复");
    // Changes two things at once: an installer address removes the sentence about the missing one,
    // and blank Chinese notes fall back to the English ones inside a Chinese text.
    AppReleaseFeed withInstaller = feed;
    withInstaller.dmgURL = "https://cdn.example/a.dmg";
    withInstaller.notesZh = "  ";
    EXPECT_EQ(AppUpdate::statusText(AppUpdateCheckResult::updateAvailable(withInstaller, 12, false)),
              "有新版本 1.4.0 (build 60)，当前 build 12\nFixes");
    EXPECT_EQ(AppUpdate::statusText(AppUpdateCheckResult::upToDate(60, 60)),
              "已是最新（本机 build 60，远端 60）");
    EXPECT_EQ(AppUpdate::statusText(AppUpdateCheckResult::failed("x")), "检查失败：x");
    EXPECT_EQ(AppUpdate::statusText(AppUpdateCheckResult::feedEmpty()), "暂无可用更新信息");
    EXPECT_EQ(L10n::Update::ignored(60), "已忽略 build 60。可随时再点检查更新。");
    // An empty list is still an override and reads as not Chinese; the destructor passes
    // std::nullopt instead.
    L10n::setPreferredLanguagesForTesting(QStringList{});
    EXPECT_FALSE(L10n::isChinese());
}

TEST_F(UpdateTest, CheckFetchesTheFeedWithoutCredentials) {
    // Local build 41 is one below the 42 served here, so a successful check must report an update.
    server.on("GET", "/api/app/update", Reply::json({{"build", 42}, {"dmgURL", "/files/app.dmg"}}));
    const auto result = await(AppUpdate::check(server.url("/api/app/update"), 41, client));
    EXPECT_EQ(result.kind, Kind::updateAvailable);
    EXPECT_EQ(result.feed.build, 42);
    EXPECT_FALSE(server.last().hasHeader("Authorization"));
    EXPECT_TRUE(server.last().body.isEmpty());

    // Registering the same path again changes the reply for the next check. An HTTP error becomes
    // a failed result with the status in its message.
    server.on("GET", "/api/app/update", Reply::json(404, {{"error", "nope"}}));
    EXPECT_EQ(await(AppUpdate::check(server.url("/api/app/update"), 41, client)),
              AppUpdateCheckResult::failed("HTTP 404"));
    // Status 200 is not enough: a body that does not decode is a failure, not an empty feed.
    server.on("GET", "/api/app/update", Reply::bytes(200, "<html>"));
    EXPECT_EQ(await(AppUpdate::check(server.url("/api/app/update"), 41, client)).kind, Kind::failed);
    EXPECT_EQ(await(AppUpdate::check(QUrl("http://updates.example/api/app/update"), 41, client)).kind,
              Kind::failed);
}

TEST_F(UpdateTest, DownloadKeepsWhatIsThereAndLandsBesideIt) {
    server.on("GET", "/files/thesis.pdf", Reply::bytes(200, "NEW-IMAGE", "application/octet-stream"));
    // The length is given because the bytes include a NUL, at which a plain C string would end.
    // The 32 bytes are the whole literal without its terminator.
    const QByteArray thesis("%PDF-1.7 the user's own\n\0\x01 bytes", 32);
    home.write("Downloads/thesis.pdf", thesis);
    // The name in the address is already taken by the user's file, so the download must move on to
    // a numbered name.
    const auto saved = await(AppUpdate::downloadAndOpen(server.url("/files/thesis.pdf"), client));
    ASSERT_TRUE(saved.has_value()) << saved.error().message.toStdString();
    EXPECT_EQ(*saved, downloads() + "/thesis (1).pdf");
    EXPECT_EQ(readFile(*saved), "NEW-IMAGE");
    EXPECT_EQ(readFile(downloads() + "/thesis.pdf"), thesis) << "kept byte for byte";
    EXPECT_EQ(calls, QList<QUrl>{QUrl::fromLocalFile(*saved)});  // revealed, not opened
    // The next one takes the next free number.
    const auto again = await(AppUpdate::downloadAndOpen(server.url("/files/thesis.pdf"), client));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, downloads() + "/thesis (2).pdf");

    // A folder, a link and a dangling link of that name are left alone too.
    QDir().mkpath(downloads() + "/folder.dmg");
    // Writing through link.dmg would overwrite this file, which is why its content is checked
    // again below.
    home.write("elsewhere/target", "KEEP");
    QFile::link(home.path() + "/elsewhere/target", downloads() + "/link.dmg");
    // An existence check that follows links reports this name as free, and writing to it would
    // create elsewhere/none. The link itself has to count as taken.
    QFile::link(home.path() + "/elsewhere/none", downloads() + "/dangling.dmg");
    for (const char* name : {"folder.dmg", "link.dmg", "dangling.dmg"}) {
        server.on("GET", QStringLiteral("/files/") + name,
                  Reply::bytes(200, "NEW", "application/octet-stream"));
        const auto beside =
            await(AppUpdate::downloadAndOpen(server.url(QStringLiteral("/files/") + name), client));
        ASSERT_TRUE(beside.has_value()) << name;
        // For link.dmg this is "link (1).dmg": each of the three names is taken once, so number 1
        // is free.
        EXPECT_EQ(*beside, downloads() + "/" + AppUpdate::numberedFileName(name, 1)) << name;
        EXPECT_EQ(readFile(*beside), "NEW") << name;
    }
    EXPECT_TRUE(QFileInfo(downloads() + "/folder.dmg").isDir());
    EXPECT_EQ(readFile(home.path() + "/elsewhere/target"), "KEEP");
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/elsewhere/none"));
    // Nothing of the download's own is left behind.
    EXPECT_TRUE(QDir(downloads()).entryList({".orvik-update-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());

    // A hostile name lands under the fallback name inside Downloads.
    server.on("GET", "/files//../", Reply::bytes(200, "X", "application/octet-stream"));
    // The server knows this path in its decoded form, /files//../, while the address keeps the
    // slashes encoded. No earlier download used the fallback name, so it is saved without a
    // number.
    const auto fallback = await(AppUpdate::downloadAndOpen(QUrl(server.base() + "/files/%2F..%2F"), client));
    ASSERT_TRUE(fallback.has_value())
        << fallback.error().message.toStdString() << " " << server.last().path.toStdString();
    EXPECT_EQ(*fallback, downloads() + "/OrvikPal-update.dmg");
}

// The number goes before the last dot only, so "Orvik Pal.tar.gz" becomes "Orvik Pal.tar (1).gz".
// A leading dot does not start an extension, and number 0 leaves the name as it is.
TEST(AppUpdate, NumberedNamesKeepTheExtension) {
    const struct {
        const char* name;
        int n;
        const char* numbered;
    } rows[] = {
        {"app-1.2.dmg", 0, "app-1.2.dmg"},     {"app-1.2.dmg", 1, "app-1.2 (1).dmg"},
        {"thesis.pdf", 12, "thesis (12).pdf"}, {"notes", 2, "notes (2)"},
        {".profile", 1, ".profile (1)"},       {"Orvik Pal.tar.gz", 1, "Orvik Pal.tar (1).gz"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(AppUpdate::numberedFileName(QString::fromUtf8(r.name), r.n), QString::fromUtf8(r.numbered))
            << r.name;
    }
}

TEST_F(UpdateTest, DownloadFailuresSaveNothing) {
    server.on("GET", "/files/app.dmg", Reply::bytes(404, "missing"));
    const auto missing = await(AppUpdate::downloadAndOpen(server.url("/files/app.dmg"), client));
    ASSERT_FALSE(missing.has_value());
    // The error carries its source and the HTTP status as its code, so callers need not parse the
    // message.
    EXPECT_EQ(missing.error().source, ErrorSource::update);
    EXPECT_EQ(missing.error().code, 404);
    EXPECT_EQ(missing.error().message, "下载失败 HTTP 404");

    // Installers come over https only; plain http just from this machine.
    const auto insecure = await(AppUpdate::downloadAndOpen(QUrl("http://cdn.example/app.dmg"), client));
    EXPECT_FALSE(insecure.has_value());
    // Both attempts end in app.dmg, so this one check covers the 404 and the refused address
    // alike.
    EXPECT_FALSE(QFileInfo::exists(downloads() + "/app.dmg"));
    // Nothing was saved, so nothing may be revealed on the desktop either.
    EXPECT_TRUE(calls.isEmpty());
}
