/*
 * Exercises Doubao speech from credential lookup to the finished HTTP exchange. The lookup tests
 * fill a keychain, environment variables and an env file and ask for the key, app credentials,
 * speaker and resource id directly. The synthesis tests set the same sources, await one call
 * against a local fake service, then inspect the request it recorded, the result and the stderr
 * text. An API key leads to the v3 request, app credentials alone to the v1 request, so what a
 * test stores decides which endpoint it exercises.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <array>
#include <memory>

#include "core/DoubaoVoiceSettings.h"
#include "core/KeychainSecret.h"
#include "platform/SecretBackend.h"
#include "support/Await.h"
#include "support/FakeDoubaoSpeech.h"
#include "support/ScopedEnv.h"
#include "support/StderrCapture.h"
#include "support/TempHome.h"
#include "support/TestHttp.h"
#include "support/TinyWav.h"
#include "voice/DoubaoSpeech.h"

using namespace orvik;
using namespace orvik::test;
using Reply = FakeHttpServer::Reply;
using Opt = std::optional<QByteArray>;

namespace {

// A value left in the shell that runs the tests would leak into cases expecting nothing or a
// default, so a newly read credential variable belongs here too.
constexpr std::array kVariables{"DOUBAO_TTS_API_KEY", "VOLC_API_KEY", "VOLC_APPID",      "VOLC_TOKEN",
                                "VOLC_CLUSTER",       "VOLC_VOICE",   "VOLC_RESOURCE_ID"};

// A private home, an empty Keychain and none of the Doubao variables; `set` puts some of them back.
class DoubaoSpeechTest : public ::testing::Test {
protected:
    // The body runs after the members are built, so the backend registered here is already
    // complete.
    DoubaoSpeechTest() {
        SecretBackend::setShared(&keychain);
        for (const char* name : kVariables) {
            env.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
        }
    }
    // Unregisters before the members are destroyed, so the shared pointer does not outlive
    // `keychain`.
    ~DoubaoSpeechTest() override { SecretBackend::setShared(nullptr); }

    // Stacks on top of the constructor's unset entry and is held as long as the fixture. A value
    // meant for one block or one table row needs a local ScopedEnv instead.
    void set(const char* name, const QByteArray& value) {
        env.push_back(std::make_unique<ScopedEnv>(name, value));
    }
    void envFile(const QByteArray& text) { home.write(".orvik/volcengine.env", text); }
    // ASSERT_TRUE leaves this helper only; the calling test carries on after a failed save.
    void keychainKey(const QString& key) {
        ASSERT_TRUE(keychain.save(KeychainItems::doubaoVoiceService, KeychainItems::apiKeyAccount, key));
    }

    // Members go in reverse order: the environment entries first, the keychain next and the home
    // last.
    TempHome home;
    MemorySecretBackend keychain;
    std::vector<std::unique_ptr<ScopedEnv>> env;
};

QString b64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

}  // namespace

TEST(DoubaoEnvMap, ParsesKeyValueLines) {
    // The first `=` splits a line, so `D=x=y` gives the value `x=y`. Tabs, spaces and the
    // ideographic space U+3000 are trimmed from both sides, but a carriage return is kept. Lines
    // without a key or without a value are dropped.
    const auto map =
        DoubaoSpeech::envMap(QString::fromUtf8("A=1\n"
                                               "\n"
                                               " \tB \u3000= two words \t\n"
                                               "no equals sign\n"
                                               "=orphan\n"
                                               "EMPTY=\n"
                                               "export C='q' # note\n"
                                               "A=2\n"
                                               "D=x=y\r\n"));
    // The second `A` replaces the first. There is no shell syntax: `export`, the quotes and the
    // trailing note stay part of the key or value.
    const QHash<QString, QString> expected{
        {"A", "2"}, {"B", "two words"}, {"export C", "'q' # note"}, {"D", "x=y\r"}};
    EXPECT_EQ(map, expected);
}

TEST_F(DoubaoSpeechTest, ApiKeyFromKeychainThenEnvironmentThenFile) {
    // Whether DOUBAO_TTS_API_KEY is set decides which variable is read, before its content is
    // looked at: two blanks hide `v-env`, trim to nothing, and the search moves on to the file's
    // `v-file`. A key holding a space, a line break or CJK text cannot serve as a header value, so
    // it counts as absent and the next source gets its turn.
    const struct {
        const char* name;
        Opt keychain, doubaoEnv, volcEnv, file;
        std::optional<QString> expected;
    } cases[] = {
        {"none", {}, {}, {}, {}, std::nullopt},
        {"keychain first", "k-chain", "k-env", {}, "DOUBAO_TTS_API_KEY=k-file", "k-chain"},
        {"environment trimmed", {}, " k-env \n", {}, {}, "k-env"},
        {"VOLC_API_KEY when DOUBAO_TTS_API_KEY is unset", {}, {}, "v-env", {}, "v-env"},
        {"blank DOUBAO_TTS_API_KEY hides VOLC_API_KEY", {}, "  ", "v-env", "VOLC_API_KEY=v-file", "v-file"},
        {"file prefers DOUBAO_TTS_API_KEY", {}, {}, {}, "VOLC_API_KEY=v\nDOUBAO_TTS_API_KEY=d\n", "d"},
        {"file VOLC_API_KEY", {}, {}, {}, "VOLC_API_KEY=v-file\n", "v-file"},
        {"keychain key with a space refused, environment next", "k chain", "k-env", {}, {}, "k-env"},
        {"environment key with a line break refused, file next",
         {},
         "k-env\nX-Injected: 1",
         {},
         "DOUBAO_TTS_API_KEY=k-file",
         "k-file"},
        {"file key with CJK refused", {}, {}, {}, "DOUBAO_TTS_API_KEY=k-密钥\n", std::nullopt},
    };
    for (const auto& c : cases) {
        // The keychain lives across rows, so the previous row's key has to go. Removing an item
        // that is not there also counts as success, as the first row shows.
        ASSERT_TRUE(keychain.remove(KeychainItems::doubaoVoiceService, KeychainItems::apiKeyAccount));
        if (c.keychain) {
            keychainKey(QString::fromUtf8(*c.keychain));
        }
        // Local to the loop body, so each row's variables are undone before the next row sets its
        // own. An empty optional keeps the variable unset.
        ScopedEnv doubao("DOUBAO_TTS_API_KEY", c.doubaoEnv);
        ScopedEnv volc("VOLC_API_KEY", c.volcEnv);
        // A row without a file gets an empty one, which wipes the entries of the row before.
        envFile(c.file.value_or(""));
        EXPECT_EQ(DoubaoSpeech::volcAPIKey(), c.expected) << c.name;
    }
}

TEST_F(DoubaoSpeechTest, AppCredentialsComeWholeFromOnePlace) {
    // App id and token must both come from the environment or both from the file, and the cluster
    // follows them. With `app`, an empty token and `c1` in the environment, the file's `f` and `g`
    // are taken and `c1` is dropped for the default `volcano_tts`. An unset cluster gets that
    // default; one set to empty stays empty.
    const struct {
        const char* name;
        Opt appid, token, cluster, file;
        std::optional<VolcCreds> expected;
    } cases[] = {
        {"environment with default cluster", "app", "tok", {}, {}, VolcCreds{"app", "tok", "volcano_tts"}},
        {"empty VOLC_CLUSTER is sent", "app", "tok", "", {}, VolcCreds{"app", "tok", ""}},
        {"environment wins over the file", "app", "tok", "c1", "VOLC_APPID=f\nVOLC_TOKEN=g\n",
         VolcCreds{"app", "tok", "c1"}},
        {"empty token: the file's triple", "app", "", "c1", "VOLC_APPID=f\nVOLC_TOKEN=g\n",
         VolcCreds{"f", "g", "volcano_tts"}},
        {"never mixed", "app", {}, {}, "VOLC_TOKEN=g\nVOLC_CLUSTER=c\n", std::nullopt},
        {"file with cluster",
         {},
         {},
         {},
         "VOLC_APPID=f\nVOLC_TOKEN=g\nVOLC_CLUSTER=c2\n",
         VolcCreds{"f", "g", "c2"}},
        {"nothing", {}, {}, {}, {}, std::nullopt},
        {"token with a line break refused: the file's triple",
         "app",
         "tok\r\nX-Injected: 1",
         {},
         "VOLC_APPID=f\nVOLC_TOKEN=g\n",
         VolcCreds{"f", "g", "volcano_tts"}},
        {"file token with a space refused", {}, {}, {}, "VOLC_APPID=f\nVOLC_TOKEN=g h\n", std::nullopt},
    };
    for (const auto& c : cases) {
        ScopedEnv appid("VOLC_APPID", c.appid);
        ScopedEnv token("VOLC_TOKEN", c.token);
        ScopedEnv cluster("VOLC_CLUSTER", c.cluster);
        envFile(c.file.value_or(""));
        // Compares the whole optional, so a wrong cluster fails the row just as a wrong token
        // does.
        EXPECT_EQ(DoubaoSpeech::volcCreds(), c.expected) << c.name;
    }
}

TEST_F(DoubaoSpeechTest, SpeakerAndResourceId) {
    // With no setting, variable or file, both lookups give their built-in defaults.
    EXPECT_EQ(DoubaoSpeech::volcVoiceType(), "zh_female_cancan_mars_bigtts");
    EXPECT_EQ(DoubaoSpeech::volcResourceID(), "seed-tts-1.0");

    // Spaced lines: the env-file parser reads the resource id, the speaker reader wants the line's very
    // start.
    envFile(" VOLC_VOICE = zh_male_spaced_uranus_bigtts\nVOLC_RESOURCE_ID = custom-res \n");
    // The leading space hides the line from the speaker reader, so the default speaker remains,
    // while the resource id on the next line is trimmed and used.
    EXPECT_EQ(DoubaoSpeech::volcVoiceType(), "zh_female_cancan_mars_bigtts");
    EXPECT_EQ(DoubaoSpeech::volcResourceID(), "custom-res");

    // The speaker reader takes the first matching line, unlike envMap, where the last duplicate
    // wins. The blanks around the value are trimmed.
    envFile("VOLC_VOICE= zh_female_file_uranus_bigtts\t\nVOLC_VOICE=second\n");
    EXPECT_EQ(DoubaoSpeech::volcVoiceType(), "zh_female_file_uranus_bigtts");
    EXPECT_EQ(DoubaoSpeech::volcResourceID(), "seed-tts-2.0");  // the 1.0 default does not fit that speaker

    {
        ScopedEnv empty("VOLC_VOICE", "");  // set but empty: the default, and the file is not read
        // An unset variable would have let the file's speaker through here.
        EXPECT_EQ(DoubaoSpeech::volcVoiceType(), "zh_female_cancan_mars_bigtts");
        ScopedEnv resource("VOLC_RESOURCE_ID", "env-res");
        EXPECT_EQ(DoubaoSpeech::volcResourceID(), "env-res");
    }

    set("VOLC_VOICE", "zh_env_voice");
    DoubaoVoiceSettings::setSpeaker(" zh_setting_voice ");
    DoubaoVoiceSettings::setResourceID("setting-res");
    // The setting beats the variable set just above and the file written earlier, and loses its
    // surrounding blanks.
    EXPECT_EQ(DoubaoSpeech::volcVoiceType(), "zh_setting_voice");
    EXPECT_EQ(DoubaoSpeech::volcResourceID(), "setting-res");
}

TEST(DoubaoAudio, FoundUnderItsKeysAndInTheFirstEventThatCarriesIt) {
    // Two different clips, so a result shows which event it was taken from.
    const QByteArray a = "AUDIO-A";
    const QByteArray b = "AUDIO-B";
    // A body may be one JSON object or a run of `data:` lines; the blank after the colon and the
    // final line end are optional. The audio may sit at the top level or under `result`, `payload`
    // or `response`, but not under an unknown key. An event without usable audio does not end the
    // search: after an empty `data` field the next event supplies `b`.
    const struct {
        const char* name;
        QByteArray body;
        Opt expected;
    } cases[] = {
        {"plain JSON object", R"({"data":")" + a.toBase64() + R"("})", a},
        {"audio key", R"({"audio":")" + a.toBase64() + R"("})", a},
        {"audio_data under result",
         "data: " + FakeDoubaoSpeech::audioEvent(a, "audio_data", "result") + "\n\n", a},
        {"under payload", "data: " + FakeDoubaoSpeech::audioEvent(a, "audio", "payload") + "\n", a},
        {"under response", "data:" + FakeDoubaoSpeech::audioEvent(a, "data", "response"), a},
        {"under another key", "data: " + FakeDoubaoSpeech::audioEvent(a, "data", "other") + "\n", {}},
        {"first audio event wins",
         "event: tts\ndata: {\"code\":0}\n\ndata: " + FakeDoubaoSpeech::audioEvent(a) +
             "\r\n\r\ndata: " + FakeDoubaoSpeech::audioEvent(b) + "\n\n",
         a},
        {"only [DONE]", "data: [DONE]\n\n", {}},
        {"bad base64 is no audio", R"(data: {"data":"@@@"})", {}},
        {"empty data is no audio", "data: {\"data\":\"\"}\n\ndata: " + FakeDoubaoSpeech::audioEvent(b) + "\n",
         b},
        {"not UTF-8", "\xff\xfe data: x", {}},
    };
    for (const auto& c : cases) {
        // No audio is expected as an empty optional, not as an empty byte array.
        EXPECT_EQ(DoubaoSpeech::extractDoubaoAudio(c.body), c.expected) << c.name;
    }
}

TEST_F(DoubaoSpeechTest, VersionThreeSendsItsExactRequest) {
    FakeDoubaoSpeech doubao;
    // A stored API key is enough to choose v3; no app credentials are set in this test.
    keychainKey("k-v3");
    DoubaoVoiceSettings::setSpeaker("zh_female_x_uranus_bigtts");

    const auto audio = await(DoubaoSpeech::synth(test::http().general, "你好"));
    ASSERT_TRUE(audio.has_value());
    EXPECT_EQ(audio->bytes, doubao.audio);
    // The stream ended properly, which matters to callers that keep or count a clip.
    EXPECT_TRUE(audio->complete);

    const auto request = doubao.last(FakeDoubaoSpeech::v3Path);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("x-api-key"), "k-v3");
    // No resource id is configured, so it follows from the `uranus` speaker; the built-in default
    // would be `seed-tts-1.0`.
    EXPECT_EQ(request.header("x-api-resource-id"), "seed-tts-2.0");
    // The id is generated, so its shape is checked: a UUID of 8-4-4-4-12 upper-case hex digits
    // without braces.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")
                    .match(QString::fromLatin1(request.header("x-api-request-id")))
                    .hasMatch());
    EXPECT_FALSE(request.hasHeader("authorization"));
    // The whole body is compared, so an added, missing or renamed field fails the test.
    const QJsonObject expected{
        {"user", QJsonObject{{"uid", "orvik"}}},
        {"req_params", QJsonObject{{"text", "你好"},
                                   {"speaker", "zh_female_x_uranus_bigtts"},
                                   {"audio_params", QJsonObject{{"format", "mp3"}, {"sample_rate", 24000}}},
                                   {"additions", QJsonObject{{"disable_markdown_filter", true}}}}},
    };
    EXPECT_EQ(request.json(), expected);
    EXPECT_EQ(doubao.count(FakeDoubaoSpeech::v1Path), 0);
}

TEST_F(DoubaoSpeechTest, FailedVersionThreeMakesNoVersionOneRequest) {
    FakeDoubaoSpeech doubao;
    // Both kinds of credentials are present, so a v1 request would be possible; the key settles on
    // v3 even when v3 fails.
    keychainKey("k-secret-v3");
    set("VOLC_APPID", "app");
    set("VOLC_TOKEN", "tok");
    // A stream that ends without any audio event: the exchange itself succeeds, and the result is
    // `noAudio`.
    doubao.v3Reply = FakeDoubaoSpeech::events({"[DONE]"});
    StderrCapture err;

    const auto audio = await(DoubaoSpeech::synth(test::http().general, "喵"));
    ASSERT_FALSE(audio.has_value());
    EXPECT_TRUE(audio.error().is(ErrorSource::speech, SpeechFailure::noAudio));
    EXPECT_EQ(doubao.count(FakeDoubaoSpeech::v3Path), 1);
    EXPECT_EQ(doubao.count(FakeDoubaoSpeech::v1Path), 0);
    // The diagnostic quotes the reply body, which is why the next check looks for the key in the
    // same text.
    EXPECT_TRUE(err.text().contains("[TTS] doubao v3 resp 无音频: data: [DONE]\n")) << err.text().constData();
    EXPECT_FALSE(err.text().contains("k-secret-v3"));
}

TEST_F(DoubaoSpeechTest, VersionOneWithAppCredentials) {
    FakeDoubaoSpeech doubao;
    set("VOLC_APPID", "app-1");
    set("VOLC_TOKEN", "tok-1");
    set("VOLC_CLUSTER", "");

    const auto audio = await(DoubaoSpeech::synth(test::http().general, "早上好"));
    ASSERT_TRUE(audio.has_value());
    EXPECT_EQ(audio->bytes, doubao.audio);

    const auto request = doubao.last(FakeDoubaoSpeech::v1Path);
    // The separator after `Bearer` is a semicolon, not a blank.
    EXPECT_EQ(request.header("authorization"), "Bearer;tok-1");
    EXPECT_EQ(request.header("content-type"), "application/json");
    const QJsonObject body = request.json();
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces. The empty cluster is sent as it is, not replaced by the default.
    EXPECT_EQ(body.value("app").toObject(),
              (QJsonObject{{"appid", "app-1"}, {"token", "tok-1"}, {"cluster", ""}}));
    EXPECT_EQ(body.value("user").toObject(), (QJsonObject{{"uid", "orvik"}}));
    EXPECT_EQ(body.value("audio").toObject(),
              (QJsonObject{
                  {"voice_type", "zh_female_cancan_mars_bigtts"}, {"encoding", "mp3"}, {"speed_ratio", 1}}));
    const QJsonObject req = body.value("request").toObject();
    EXPECT_EQ(req.value("text").toString(), "早上好");
    EXPECT_EQ(req.value("operation").toString(), "query");
    // Equal to its own upper-case form means no lower-case letters. An empty id would pass this
    // too, so the length is checked next: 32 hex digits and 4 hyphens make 36.
    EXPECT_EQ(req.value("reqid").toString(), req.value("reqid").toString().toUpper());
    EXPECT_EQ(req.value("reqid").toString().size(), 36);
    EXPECT_EQ(doubao.count(FakeDoubaoSpeech::v3Path), 0);

    // Starts after the successful call, so the captured text belongs to the refused one.
    StderrCapture err;
    doubao.v1Reply = Reply::json({{"code", 3001}, {"message", "invalid token"}});
    const auto refused = await(DoubaoSpeech::synth(test::http().general, "早上好"));
    EXPECT_FALSE(refused.has_value());
    EXPECT_TRUE(err.text().contains(R"([TTS] doubao resp 无 data: {"code":3001,"message":"invalid token"})"))
        << err.text().constData();
    EXPECT_FALSE(err.text().contains("tok-1"));
}

TEST_F(DoubaoSpeechTest, WithoutCredentialsNothingIsSent) {
    FakeDoubaoSpeech doubao;
    StderrCapture err;
    const auto audio = await(DoubaoSpeech::synth(test::http().general, "喵"));
    ASSERT_FALSE(audio.has_value());
    EXPECT_TRUE(audio.error().is(ErrorSource::speech, SpeechFailure::notConfigured));
    // The lookup fails before any request is made, on either endpoint.
    EXPECT_TRUE(doubao.server().requests().isEmpty());
    EXPECT_TRUE(
        err.text().contains("[TTS] doubao: 未配置豆包语音 key（面板→语音可保存到系统密钥环；本地开发也兼容 "
                            "~/.orvik/volcengine.env）\n"));
}

// The key travels in its own header, not in Authorization, and still never leaves the configured host.
TEST_F(DoubaoSpeechTest, KeyStaysOnTheConfiguredHost) {
    FakeDoubaoSpeech doubao;
    FakeHttpServer elsewhere;
    // Would answer with valid audio, so a followed redirect would show up as a success.
    elsewhere.on("POST", FakeDoubaoSpeech::v3Path, Reply::json({{"data", b64(tinyWav())}}));
    // Status 307 asks the client to repeat the POST with its body at the new address.
    doubao.v3Reply =
        Reply::bytes(307, "").header("Location", elsewhere.url(FakeDoubaoSpeech::v3Path).toEncoded());
    keychainKey("k-v3");

    EXPECT_FALSE(await(DoubaoSpeech::synth(test::http().general, "喵")).has_value());
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    // Overrides the service address for the rest of the test. Plain HTTP to a host that is not
    // loopback is refused as a transport failure, whereas the loopback fake is reached over HTTP.
    ScopedEnv remote("ORVIK_DOUBAO_URL", "http://speech.example.com");
    const auto insecure = await(DoubaoSpeech::synth(test::http().general, "喵"));
    ASSERT_FALSE(insecure.has_value());
    EXPECT_TRUE(insecure.error().is(ErrorSource::speech, SpeechFailure::transport));
}
