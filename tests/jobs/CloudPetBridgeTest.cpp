/*
 * Drives the pet relay client against a local fake server and checks what goes on the wire and
 * what comes back. A test sets the fake's answer, awaits one operation, then reads the recorded
 * request or the returned result. The answer has to be in place before the call, since the request
 * is served while the operation is awaited. Operations return a value or an error holding a
 * source, a code and a text, and the tests compare all three in most cases. The fixture's failure
 * helpers let one table of cases run over all six operations.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>

#include "cloud/OrvikAPI.h"
#include "core/KeychainSecret.h"
#include "jobs/CloudPetBridge.h"
#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "platform/SecretBackend.h"
#include "support/Await.h"
#include "support/FakeClock.h"
#include "support/FakeCloud.h"
#include "support/FixedTokenSource.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"
#include "support/TestHttp.h"

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {

// Labels the bytes as PNG whatever they are, so a case can also carry a payload that is no
// picture. "INLINE" becomes "data:image/png;base64,SU5MSU5F".
QString dataUrl(const QByteArray& bytes) {
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The temporary folder, the home and the keychain are the test's own; the bridge talks to the fake cloud.
class CloudPetBridgeTest : public ::testing::Test {
protected:
    // The body runs after all members are built, so the keychain, cloud and bridge it uses already
    // exist. The address must come from the running fake, as it is not a fixed one.
    CloudPetBridgeTest() {
        SecretBackend::setShared(&keychain);
        bridge.base = cloud.base();
        bridge.userId = QStringLiteral("u-1");
    }
    // The shared pointer is cleared in the destructor's body, which runs before the members are
    // destroyed, so it does not outlive the keychain it points to.
    ~CloudPetBridgeTest() override { SecretBackend::setShared(nullptr); }

    // The error that the operation named `op` ends with (a default Error when it succeeds).
    QCoro::Task<Error> failure(QString op) {
        // A local of the coroutine, so it lives on in its frame while the voice request is
        // awaited. An empty list will do, as only the error is looked at.
        const QList<QMap<QString, QString>> noVoices;
        if (op == "i2v") {
            co_return errorIn(co_await bridge.i2v("data:,", "wave"));
        }
        if (op == "stylize") {
            co_return errorIn(co_await bridge.stylize("data:,", "p", "pose"));
        }
        if (op == "judge") {
            co_return errorIn(co_await bridge.judge("data:,", "wave", ""));
        }
        if (op == "styles") {
            co_return errorIn(co_await bridge.styles("data:,", ""));
        }
        if (op == "voice") {
            co_return errorIn(co_await bridge.pickVoice("n", "c", "", noVoices));
        }
        // Anything not matched above ends here, so a misspelled operation name runs a pose request
        // and does not fail by itself.
        co_return errorIn(co_await bridge.pose("data:,", "sit", "坐", ""));
    }
    template <typename T>
    static Error errorIn(const Result<T>& result) {
        // Returns a copy, because the result passed in is a temporary of the awaiting expression.
        // A success gives the default Error, which then differs from the error a test expects.
        return result ? Error{} : result.error();
    }
    Error errorOf(const QString& op) { return await(failure(op)); }

    TempHome home;
    // Must stay declared before the variable below, whose initial value is this folder's path.
    QTemporaryDir tmp;
    ScopedEnv tmpdir{"TMPDIR", tmp.path().toUtf8()};
    MemorySecretBackend keychain;
    FakeCloud cloud;
    // Declared last and so destroyed first, while the fake cloud is still there.
    CloudPetBridge bridge{test::http()};
};

}  // namespace

// The same operation runs first with neither token and then with both, so the two recorded
// requests differ only by what the tokens and arguments add.
TEST_F(CloudPetBridgeTest, TokensTravelOnlyWhenPresent) {
    const auto i2v = await(bridge.i2v("data:image/png;base64,AAAA", "wave"));
    ASSERT_TRUE(i2v) << i2v.error().message.toStdString();
    EXPECT_EQ(*i2v, QUrl(cloud.base() + "/media/clip.mp4"));
    const FakeHttpServer::Request bare = cloud.server().last("/api/pet/i2v");
    // The whole body is compared, so a token field sent as null or empty would fail here. The
    // frame set is not an argument of the call: the bridge adds it.
    EXPECT_EQ(bare.json(), (QJsonObject{{"userId", "u-1"},
                                        {"firstFrameDataUrl", "data:image/png;base64,AAAA"},
                                        {"prompt", "wave"},
                                        {"frameSet", "motion"}}));
    EXPECT_FALSE(bare.hasHeader("Authorization"));
    EXPECT_EQ(bare.header("Content-Type"), "application/json");

    bridge.sessionToken = "s-9";
    bridge.accessToken = "acc-9";
    ASSERT_TRUE(await(bridge.i2v("d", "")));
    const FakeHttpServer::Request both = cloud.server().last("/api/pet/i2v");
    // The session token goes into the body only under its own name, while the access token goes
    // both into the body and into the bearer header.
    EXPECT_EQ(both.json().value("token").toString(), "s-9");
    EXPECT_EQ(both.json().value("accessToken").toString(), "acc-9");
    EXPECT_EQ(both.header("Authorization"), "Bearer acc-9");
    // Empty strings are sent as they are.
    EXPECT_EQ(both.json().value("prompt"), QJsonValue(""));
}

TEST_F(CloudPetBridgeTest, EachRequestKeepsTheFieldsItStartedWith) {
    // The answer is held back, so the first request is still open when the bridge's field changes
    // below.
    cloud.server().on("POST", "/api/pet/styles", Reply::stall());
    Pending<Result<RelayStyles>> first(bridge.styles("img", ""));
    // Waits for the request to arrive before the user id is changed. Changing it earlier would
    // leave open which value the request started with.
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/pet/styles") == 1; }));
    bridge.userId = "u-2";
    EXPECT_EQ(cloud.lastBody("/api/pet/styles").value("userId").toString(), "u-1");
    // A bridge that goes away does not take its requests with it.
    auto gone = std::make_unique<CloudPetBridge>(test::http());
    gone->base = cloud.base();
    // The request is started but not awaited, so that the bridge can be destroyed while it is
    // under way.
    Pending<Result<QUrl>> orphan(gone->i2v("d", "p"));
    gone.reset();
    // The wait must end with a success: the running operation may not reach back into the
    // destroyed bridge for its address, fields or client.
    EXPECT_TRUE(orphan.wait());
}

// The relay client carries the sign-in the account session holds when a request starts; nobody hands it a
// token.
TEST_F(CloudPetBridgeTest, SyncCopiesTheClientAndEachRequestAsksTheTokenSource) {
    // Each value differs from the fixture's own, so the checks after the sync show that it was
    // copied from this client.
    OrvikAPI api(test::http(), cloud.base(), "user-7");
    api.setToken("sess");
    // A decoy: this token must not turn up in a request as long as a token source is set.
    api.setAccessToken("client-acc");
    FixedTokenSource source;
    api.setTokenSource(&source);
    bridge.syncFrom(api);
    EXPECT_EQ(bridge.base, cloud.base());
    EXPECT_EQ(bridge.userId, "user-7");
    EXPECT_EQ(bridge.sessionToken, "sess");
    EXPECT_EQ(bridge.tokenSource, &source);

    // The source has none (signed out): no token, whatever the client's field still holds.
    ASSERT_TRUE(await(bridge.i2v("d", "p")));
    // The header and the body field must both be missing, as an access token normally fills the
    // two of them.
    EXPECT_FALSE(cloud.server().last("/api/pet/i2v").hasHeader("Authorization"));
    EXPECT_FALSE(cloud.server().last("/api/pet/i2v").json().contains("accessToken"));
    // Only the source changes here, with no second sync. The next request picks the token up
    // because it asks the source when it starts.
    source.token = "session-acc";
    ASSERT_TRUE(await(bridge.i2v("d", "p")));
    const FakeHttpServer::Request signedIn = cloud.server().last("/api/pet/i2v");
    EXPECT_EQ(signedIn.header("Authorization"), "Bearer session-acc");
    EXPECT_EQ(signedIn.json().value("accessToken").toString(), "session-acc");
    // Two requests were made since the source was set, so a count of 2 also shows that the sync
    // itself asked for nothing.
    EXPECT_EQ(source.asked, 2) << "once per request";

    api.setToken(std::nullopt);
    api.setAccessToken(std::nullopt);
    api.setTokenSource(nullptr);
    // A sync copies empty values too, so signing out clears what the earlier sync had set. The
    // source is local to this test and the bridge outlives it, so the pointer has to be gone by
    // the end.
    bridge.syncFrom(api);
    EXPECT_EQ(bridge.sessionToken, std::nullopt);
    EXPECT_EQ(bridge.tokenSource, nullptr);
    EXPECT_EQ(bridge.accessToken, std::nullopt);
}

TEST_F(CloudPetBridgeTest, TheBaseIsUsedAsItIs) {
    // Nothing is added or removed between the base and the path. (Qt writes a double slash right after the
    // host as one on the wire, so the base here has a folder of its own.)
    bridge.base = cloud.base() + "/relay/";
    // The base ends in a slash and the path begins with one, so "/relay/" and "/api/pet/i2v" join
    // to "/relay//api/pet/i2v".
    cloud.server().on("POST", "/relay//api/pet/i2v",
                      Reply::json({{"videoUrl", "https://cdn.example/c.mp4"}}));
    EXPECT_EQ(*await(bridge.i2v("d", "p")), QUrl("https://cdn.example/c.mp4"));
    EXPECT_EQ(cloud.count("/relay//api/pet/i2v"), 1);

    // An empty base, a text with no scheme, and a scheme that is not http or https.
    for (const QString& base : {QString(), QStringLiteral("no address"), QStringLiteral("ftp://127.0.0.1")}) {
        bridge.base = base;
        // The video operation is among them because it words other connection failures in its own
        // way under the relay source. A bad address keeps the transport source even there.
        for (const char* op : {"i2v", "judge", "voice"}) {
            // Not worded for the user: nothing was sent.
            EXPECT_EQ(errorOf(op), Error(ErrorSource::transport, int(NetError::badAddress),
                                         netErrorText(NetError::badAddress)))
                << op << " " << base.toStdString();
        }
    }
}

// Runs four refusals through each operation, to pin the order in which the error text is chosen: a
// string "message", then "error", then the operation's own fallback.
TEST_F(CloudPetBridgeTest, RefusalsCarryTheStatusAndTheServersWords) {
    const struct {
        const char* op;
        const char* path;
        const char* fallback;
    } ops[] = {
        {"i2v", "/api/pet/i2v", "生成失败"},         {"stylize", "/api/pet/stylize", "姿势生成失败"},
        {"judge", "/api/pet/judge", "裁判失败"},     {"styles", "/api/pet/styles", "风格推荐失败"},
        {"voice", "/api/pet/voice", "音色分配失败"}, {"pose", "/api/pet/pose", "姿势生成失败"},
    };
    for (const auto& op : ops) {
        cloud.refuseNext(op.path, 404, {{"error", "no such pet"}});
        EXPECT_EQ(errorOf(op.op), Error(ErrorSource::relay, 404, "no such pet")) << op.op;
        // Both fields are there, and "message" wins over "error".
        cloud.refuseNext(op.path, 429, {{"message", "slow down"}, {"error", "rate"}});
        EXPECT_EQ(errorOf(op.op), Error(ErrorSource::relay, 429, "slow down")) << op.op;
        // A "message" that is not a string is passed over, so the 500 carries "boom" and not the
        // number 5.
        cloud.refuseNext(op.path, 500, {{"message", 5}, {"error", "boom"}});
        EXPECT_EQ(errorOf(op.op), Error(ErrorSource::relay, 500, "boom")) << op.op;
        // The body is no JSON, so there are no server words to take. The status is still kept as
        // the code, and the markup does not reach the text.
        cloud.server().on("POST", op.path, Reply::bytes(503, "<html>busy</html>", "text/html"));
        EXPECT_EQ(errorOf(op.op), Error(ErrorSource::relay, 503, QString::fromUtf8(op.fallback))) << op.op;
    }
}

// Each request is left unanswered, so that only its own time limit can end it, and a fake clock
// spares the test the real minutes.
TEST_F(CloudPetBridgeTest, EachOperationWaitsItsOwnTime) {
    const struct {
        const char* op;
        const char* path;
        std::chrono::seconds limit;
    } ops[] = {
        {"i2v", "/api/pet/i2v", 600s},     {"stylize", "/api/pet/stylize", 300s},
        {"judge", "/api/pet/judge", 180s}, {"styles", "/api/pet/styles", 180s},
        {"voice", "/api/pet/voice", 90s},  {"pose", "/api/pet/pose", 600s},
    };
    FakeClock clock;
    for (const auto& op : ops) {
        cloud.server().on("POST", op.path, Reply::stall());
        // Some limits are shared, such as 600 s by the video and the pose, so the count of waits
        // already started is taken as a baseline for each round.
        const int armed = clock.started(op.limit);
        Pending<Error> failed(failure(op.op));
        ASSERT_TRUE(spinUntil([&] { return cloud.count(op.path) == 1; })) << op.op;
        // The client reports its sent body from Qt's network thread, and that restarts the wait; under load
        // the report can come after the server has the request. The clock moves only once it came.
        ASSERT_TRUE(spinUntil([&] { return clock.started(op.limit) >= armed + 2; })) << op.op;
        // Stops one second short of the limit. For the judge that is 179 s, where the request must
        // still be open; the second step brings it to 180 s, where it must fail.
        clock.advance(op.limit - 1s);
        settle();
        EXPECT_FALSE(failed.done()) << op.op;
        clock.advance(1s);
        const Error error = failed.wait();
        // The video operation gives a timeout its own wording and the relay source, but keeps the
        // network error's number as the code. The other five pass the transport error on
        // unchanged.
        if (QLatin1String(op.op) == QLatin1String("i2v")) {
            EXPECT_EQ(error, Error(ErrorSource::relay, int(NetError::timedOut),
                                   "动画生成超时，请重试（可从断点继续）。"));
        } else {
            EXPECT_EQ(error, Error(ErrorSource::transport, int(NetError::timedOut),
                                   netErrorText(NetError::timedOut)))
                << op.op;
        }
    }
}

// Covers answers that arrive but are of no use, and connections that break or never come about.
TEST_F(CloudPetBridgeTest, I2vNeedsAVideoAddressAndWordsLostConnections) {
    // The address is missing, a number, malformed by a space in the host, or empty. All four come
    // with a success status, and the bridge itself makes them a 502.
    for (const QJsonObject& answer :
         {QJsonObject{}, QJsonObject{{"videoUrl", 3}},
          QJsonObject{{"videoUrl", "http://exa mple/clip 1.mp4"}}, QJsonObject{{"videoUrl", ""}}}) {
        cloud.i2vAnswer = answer;
        EXPECT_EQ(await(bridge.i2v("d", "p")).error(), Error(ErrorSource::relay, 502, "未拿到动画结果"))
            << QJsonDocument(answer).toJson().constData();
    }
    // The connection is cut partway through the 4000 bytes, so this is a lost connection and not
    // an answer that fails to parse.
    cloud.server().on("POST", "/api/pet/i2v", Reply::bytes(200, QByteArray(4000, '{')).droppedMidBody());
    EXPECT_EQ(await(bridge.i2v("d", "p")).error(),
              Error(ErrorSource::relay, int(NetError::connectionLost), "网络中断，动画生成失败。"));

    // Relies on nothing listening on port 1 of this machine, so the connection is refused. Unlike
    // a lost connection, this failure keeps the general network text, though its source is the
    // relay as well.
    bridge.base = "http://127.0.0.1:1";
    EXPECT_EQ(await(bridge.i2v("d", "p")).error(),
              Error(ErrorSource::relay, int(NetError::cannotConnect), netErrorText(NetError::cannotConnect)));
}

TEST_F(CloudPetBridgeTest, RelayRequestsFollowNoRedirectToAnotherOrigin) {
    // A second server on this machine has another port, and that alone makes it another origin.
    FakeHttpServer elsewhere;
    elsewhere.on("POST", "/api/pet/i2v", Reply::json({{"videoUrl", "https://x/y.mp4"}}));
    bridge.sessionToken = "s-1";  // a token in the body, no bearer header
    // A 307 asks for the same method and body to be sent again. Following it would hand the
    // session token in the body to the other server, even with no bearer header to strip.
    cloud.server().on("POST", "/api/pet/i2v",
                      Reply::bytes(307, {}).header("Location", elsewhere.url("/api/pet/i2v").toEncoded()));
    const auto moved = await(bridge.i2v("d", "p"));
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().code, int(NetError::redirectRefused));
    // The error alone would not show that the body stayed at home; the other server's empty count
    // does.
    EXPECT_EQ(elsewhere.count("/api/pet/i2v"), 0);
}

// Covers both ways the relay may hand over a redraw, and where the resulting file goes.
TEST_F(CloudPetBridgeTest, StylizeKeepsTheRedrawInAPrivateTemporaryFile) {
    bridge.accessToken = "acc";
    cloud.server().on("GET", "/media/p.png", Reply::bytes(200, "FETCHED", "image/png"));
    const QString fetchUrl = cloud.base() + "/media/p.png";
    // The name is an upper-case UUID in groups of 8, 4, 4, 4 and 12 hex digits, anchored at both
    // ends so nothing may come before or after it.
    const QRegularExpression name(
        "^pose_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$");

    const struct {
        QJsonObject answer;
        QByteArray expected;  // the file's bytes
        int fetches;
    } cases[] = {
        // A data URL that decodes wins over the address.
        {{{"imageDataUrl", dataUrl("INLINE")}, {"imageUrl", fetchUrl}}, "INLINE", 0},
        {{{"imageDataUrl", "data:image/png;base64,SU5M\nSU5F"}, {"imageUrl", fetchUrl}}, "FETCHED", 1},
        {{{"imageDataUrl", "data:image/png;base64,@@@@"}, {"imageUrl", fetchUrl}}, "FETCHED", 1},
        {{{"imageDataUrl", QString::fromLatin1(QByteArray("INLINE").toBase64())}, {"imageUrl", fetchUrl}},
         "FETCHED",
         1},
    };
    // After the first case the inline picture is unusable each time, and the address is fetched in
    // its place: a line break inside the base64, characters outside its alphabet, and plain base64
    // without the "data:" prefix. The second would decode to "INLINE" if the break were skipped,
    // so "FETCHED" shows that decoding is strict.
    for (const auto& c : cases) {
        cloud.stylizeAnswer = c.answer;
        // The fetch count is per case. Without this the third case would count 2 fetches where it
        // expects 1.
        cloud.server().clearRequests();
        const auto path = await(bridge.stylize("src", "redraw", "pose"));
        ASSERT_TRUE(path) << path.error().message.toStdString();
        EXPECT_EQ(readFile(*path), c.expected);
        // The folder lies under the test's own TMPDIR, which the fixture sets before the bridge
        // exists.
        EXPECT_TRUE(path->startsWith(tmp.path() + "/orvik-")) << path->toStdString();
        EXPECT_TRUE(name.match(QFileInfo(*path).fileName()).hasMatch()) << path->toStdString();
        EXPECT_EQ(cloud.count("/media/p.png"), c.fetches);
    }
    // Each case sends the same body, so looking at the last one is enough. The access token is
    // there, as the relay itself may have it.
    EXPECT_EQ(cloud.lastBody("/api/pet/stylize"), (QJsonObject{{"userId", "u-1"},
                                                               {"imageDataUrl", "src"},
                                                               {"prompt", "redraw"},
                                                               {"purpose", "pose"},
                                                               {"accessToken", "acc"}}));
    // The picture's address is the server's choice: it gets no key.
    EXPECT_FALSE(cloud.server().last("/media/p.png").hasHeader("Authorization"));
    EXPECT_TRUE(cloud.server().last("/media/p.png").body.isEmpty());
}

TEST_F(CloudPetBridgeTest, StylizeFailsWithoutAPicture) {
    // The file does exist, so the refusal below comes from the kind of address and not from a file
    // that could not be found.
    const QString secret = home.write("secret.txt", "do not read");
    const struct {
        QJsonObject answer;
        Error expected;
    } cases[] = {
        {{}, Error(ErrorSource::relay, 502, "未拿到姿势图")},
        {{{"imageDataUrl", "data:,@@"}, {"imageUrl", 7}}, Error(ErrorSource::relay, 502, "未拿到姿势图")},
        {{{"imageUrl", "not a url"}}, Error(ErrorSource::relay, 502, "未拿到姿势图")},
        // An error page is no picture.
        {{{"imageUrl", cloud.base() + "/media/missing.png"}}, Error(ErrorSource::relay, 404, "未拿到姿势图")},
        // Only http(s) is fetched: a local file is never read.
        {{{"imageUrl", QUrl::fromLocalFile(secret).toString()}},
         Error(ErrorSource::transport, int(NetError::badAddress), netErrorText(NetError::badAddress))},
    };
    // With neither field usable the bridge answers 502 by itself. A failed fetch keeps the 404 of
    // the picture's server but takes the same text, and an address of a refused kind stays a
    // transport error.
    for (const auto& c : cases) {
        cloud.stylizeAnswer = c.answer;
        EXPECT_EQ(await(bridge.stylize("src", "p", "pose")).error(), c.expected)
            << QJsonDocument(c.answer).toJson().constData();
    }
    // No half-made file is left behind.
    const QDir privateDir(tmp.path() + "/" + QStringLiteral("orvik-%1").arg(::geteuid()));
    // The folder's name ends in the effective user id, for example orvik-1000 for id 1000. The
    // listing is empty as well if no case got as far as making the folder.
    EXPECT_TRUE(privateDir.entryList(QDir::Files).isEmpty());
}

// The verdict's "pass" is the one field the bridge insists on here, and it has to be a real
// boolean.
TEST_F(CloudPetBridgeTest, JudgeNeedsAVerdictWithAPass) {
    const auto verdict = await(bridge.judge("pair", "wave", ""));
    ASSERT_TRUE(verdict) << verdict.error().message.toStdString();
    EXPECT_TRUE(verdict->pass);
    EXPECT_EQ(verdict->identity, 5);
    // An empty style is left out of the body and not sent as an empty string, while "mode" is
    // added by the bridge.
    EXPECT_EQ(
        cloud.lastBody("/api/pet/judge"),
        (QJsonObject{{"userId", "u-1"}, {"imageDataUrl", "pair"}, {"action", "wave"}, {"mode", "frame"}}));
    ASSERT_TRUE(await(bridge.judge("pair", "wave", "水彩")));
    EXPECT_EQ(cloud.lastBody("/api/pet/judge").value("style").toString(), "水彩");

    // A success status without a verdict is still a failure. The code stays 200, the status that
    // came, and the text is the fallback.
    cloud.judgeAnswer = {{"ok", true}};
    EXPECT_EQ(await(bridge.judge("p", "a", "")).error(), Error(ErrorSource::relay, 200, "裁判失败"));
    // "yes" does not count as a pass or as a fail. The answer has a message of its own, which is
    // used before the fallback.
    cloud.judgeAnswer = {{"verdict", QJsonObject{{"pass", "yes"}}}, {"message", "看不清"}};
    EXPECT_EQ(await(bridge.judge("p", "a", "")).error(), Error(ErrorSource::relay, 200, "看不清"));
}

TEST_F(CloudPetBridgeTest, StylesKeepTheUsableOptionsInOrder) {
    const auto styles = await(bridge.styles("img", ""));
    ASSERT_TRUE(styles) << styles.error().message.toStdString();
    EXPECT_EQ(styles->subject, "一只橘猫");
    ASSERT_EQ(styles->options.size(), 2);
    EXPECT_EQ(styles->options[0].name, "水彩");
    EXPECT_EQ(styles->options[0].mattingScore, 4);
    EXPECT_EQ(styles->options[1].prompt, "pixel art pet");
    // An empty hint is left out of the body, as the next request with a filled one shows by
    // contrast.
    EXPECT_FALSE(cloud.lastBody("/api/pet/styles").contains("hint"));
    ASSERT_TRUE(await(bridge.styles("img", "可爱")));
    EXPECT_EQ(cloud.lastBody("/api/pet/styles").value("hint").toString(), "可爱");

    const QJsonObject good{{"name", "像素"}, {"prompt", "pixel"}};
    const QJsonObject blank{{"name", "  "}, {"prompt", "pixel"}};
    // Of the three options only the middle one stays: the first has a name of spaces only, and the
    // last has no prompt. The missing subject becomes an empty string and is no error.
    cloud.stylesAnswer = {{"options", QJsonArray{blank, good, QJsonObject{{"name", "x"}}}}};
    const auto noSubject = await(bridge.styles("img", ""));
    ASSERT_TRUE(noSubject);
    EXPECT_EQ(noSubject->subject, "");
    ASSERT_EQ(noSubject->options.size(), 1);
    EXPECT_EQ(noSubject->options[0].name, "像素");

    // An entry that is not an object spoils the whole list, even next to a good option. The other
    // two fail because no usable option is left, and because "options" is an object and not an
    // array.
    for (const QJsonObject& answer : {QJsonObject{{"subject", "猫"}, {"options", QJsonArray{good, "水彩"}}},
                                      QJsonObject{{"subject", "猫"}, {"options", QJsonArray{blank}}},
                                      QJsonObject{{"subject", "猫"}, {"options", good}}}) {
        cloud.stylesAnswer = answer;
        EXPECT_EQ(await(bridge.styles("img", "")).error(), Error(ErrorSource::relay, 502, "没拿到可用风格"))
            << QJsonDocument(answer).toJson().constData();
    }
}

TEST_F(CloudPetBridgeTest, PickVoiceNeedsAVoiceAndItsStyle) {
    const QList<QMap<QString, QString>> voices{{{"id", "Cherry"}, {"label", "芊芊"}},
                                               {{"id", "Ethan"}, {"label", "阳光男声"}}};
    // The voice that comes back, "Dylan", is not among the two offered, and the bridge passes it
    // on without checking it against the list.
    const auto pick = await(bridge.pickVoice("团子", "懒猫", "", voices));
    ASSERT_TRUE(pick) << pick.error().message.toStdString();
    EXPECT_EQ(pick->voiceId, "Dylan");
    EXPECT_EQ(pick->styleInstruction, "轻快地说");
    EXPECT_EQ(pick->reason, "活泼");
    // The voices travel as an array in the order given, and the empty outfit is left out.
    EXPECT_EQ(cloud.lastBody("/api/pet/voice"),
              (QJsonObject{{"userId", "u-1"},
                           {"name", "团子"},
                           {"character", "懒猫"},
                           {"voices", QJsonArray{QJsonObject{{"id", "Cherry"}, {"label", "芊芊"}},
                                                 QJsonObject{{"id", "Ethan"}, {"label", "阳光男声"}}}}}));
    ASSERT_TRUE(await(bridge.pickVoice("团子", "懒猫", "雨衣", voices)));
    EXPECT_EQ(cloud.lastBody("/api/pet/voice").value("outfit").toString(), "雨衣");

    // The reason may be missing and is then empty. The next answer shows that the style
    // instruction may not.
    cloud.voiceAnswer = {{"voiceId", "Dylan"}, {"styleInstruction", "慢慢说"}};
    EXPECT_EQ(await(bridge.pickVoice("a", "b", "", voices))->reason, "");
    cloud.voiceAnswer = {{"voiceId", "Dylan"}};
    EXPECT_EQ(await(bridge.pickVoice("a", "b", "", voices)).error(),
              Error(ErrorSource::relay, 200, "音色分配失败"));
    // Valid JSON, but an array where an object is expected. It ends like an answer with fields
    // missing: status 200 and the fallback text.
    cloud.server().on("POST", "/api/pet/voice", Reply::bytes(200, "[1]", "application/json"));
    EXPECT_EQ(await(bridge.pickVoice("a", "b", "", voices)).error(),
              Error(ErrorSource::relay, 200, "音色分配失败"));
}

TEST_F(CloudPetBridgeTest, PoseDecodesThePictureFromADataUrlOrItsAddress) {
    const auto inline_ = await(bridge.pose("img", "sit", "坐", ""));
    ASSERT_TRUE(inline_) << inline_.error().message.toStdString();
    EXPECT_EQ(inline_->image.size(), QSize(4, 4));
    EXPECT_FALSE(inline_->needsMatting);
    EXPECT_EQ(cloud.lastBody("/api/pet/pose"),
              (QJsonObject{{"userId", "u-1"}, {"imageDataUrl", "img"}, {"pose", "sit"}, {"label", "坐"}}));
    ASSERT_TRUE(await(bridge.pose("img", "sit", "坐", "雨衣")));
    EXPECT_EQ(cloud.lastBody("/api/pet/pose").value("outfit").toString(), "雨衣");

    bridge.accessToken = "acc";
    cloud.server().on("GET", "/media/pose.png", Reply::bytes(200, FakeCloud::tinyPng(), "image/png"));
    // This answer has no "needsMatting" field, and the result below is true: a picture is taken to
    // need matting unless the answer says otherwise.
    cloud.poseAnswer = {{"imageUrl", cloud.base() + "/media/pose.png"}};
    const auto fetched = await(bridge.pose("img", "sit", "坐", ""));
    ASSERT_TRUE(fetched) << fetched.error().message.toStdString();
    EXPECT_EQ(fetched->image.size(), QSize(4, 4));
    EXPECT_TRUE(fetched->needsMatting);
    // The access token was set before this call, so its absence shows that the picture's address
    // is fetched without it.
    EXPECT_FALSE(cloud.server().last("/media/pose.png").hasHeader("Authorization"));
}

TEST_F(CloudPetBridgeTest, PoseFailures) {
    cloud.server().on("GET", "/media/missing.png", Reply::bytes(404, "<html>not here</html>", "text/html"));
    // A real picture, so that reading the file would succeed and the case would fail. Only the
    // address's scheme may stop it.
    const QString secret = home.write("pose.png", FakeCloud::tinyPng());
    const Error badAddress(ErrorSource::transport, int(NetError::badAddress),
                           netErrorText(NetError::badAddress));
    // The stages have texts of their own: no address at all, base64 that does not decode, and
    // bytes that decode but are no picture. A 404 page counts as the last of these here, whereas
    // the redraw operation reports the 404.
    const struct {
        QJsonValue imageUrl;
        Error expected;
    } cases[] = {
        {QJsonValue(QJsonValue::Undefined), Error(ErrorSource::relay, 502, "未拿到姿势图")},
        {QJsonValue(12), Error(ErrorSource::relay, 502, "未拿到姿势图")},
        {"data:image/png;base64,@@@", Error(ErrorSource::relay, 502, "姿势图 base64 解不开")},
        {dataUrl("not a picture"), Error(ErrorSource::relay, 502, "姿势图解码失败")},
        {cloud.base() + "/media/missing.png", Error(ErrorSource::relay, 502, "姿势图解码失败")},
        {"http://exa mple/p.png", badAddress},
        // Without a comma it is an address, and not one that is fetched.
        {"data:image/png", badAddress},
        {QUrl::fromLocalFile(secret).toString(), badAddress},
    };
    for (const auto& c : cases) {
        cloud.poseAnswer = {{"needsMatting", true}};
        // An undefined value stands for a field that is not there, so the key is not inserted at
        // all.
        if (!c.imageUrl.isUndefined()) {
            cloud.poseAnswer.insert("imageUrl", c.imageUrl);
        }
        EXPECT_EQ(await(bridge.pose("img", "sit", "坐", "")).error(), c.expected)
            << QJsonDocument(cloud.poseAnswer).toJson().constData();
    }
}
