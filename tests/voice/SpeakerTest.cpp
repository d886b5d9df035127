/*
 * Follows lines through the Speaker, from the text handed in to what is heard, reported, cached
 * and counted. A cloud line is stripped of its asides and looked up in the cache; on a miss its
 * key is fetched, the clip synthesized, checked and played, and a failure before playback falls
 * back to the system voice. Statuses arrive through a callback, partly after speak() has returned,
 * so the tests spin the event loop until the expected number is there. Where nothing more may
 * happen, they call settle() before checking.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <memory>
#include <vector>

#include "core/DoubaoVoiceSettings.h"
#include "core/KeychainSecret.h"
#include "platform/SecretBackend.h"
#include "platform/UserDefaults.h"
#include "support/Await.h"
#include "support/CosyVoiceScripts.h"
#include "support/FakeClock.h"
#include "support/FakeDashScope.h"
#include "support/FakeDoubaoSpeech.h"
#include "support/RecordingAudioOut.h"
#include "support/RecordingSystemVoice.h"
#include "support/ScopedEnv.h"
#include "support/StderrCapture.h"
#include "support/TempHome.h"
#include "support/TestHttp.h"
#include "support/TinyWav.h"
#include "support/VoiceHealthPrinter.h"
#include "voice/Speaker.h"
#include "voice/VoiceAudioCache.h"
#include "voice/VoiceUsageStore.h"

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;
using Statuses = QList<VoiceHealth>;

namespace {

// Unset for every test, so that a key from the surrounding shell cannot turn a missing-credential
// case into a real one.
constexpr const char* kCredentialVariables[] = {"DASHSCOPE_API_KEY", "DOUBAO_TTS_API_KEY", "VOLC_API_KEY",
                                                "VOLC_APPID", "VOLC_TOKEN"};

// The other fields keep their defaults; a test changes just what it is about.
VoiceProfile profileOf(VoiceProvider provider) {
    VoiceProfile p;
    p.provider = provider;
    return p;
}

// The Qwen answer that embeds `audio`.
QByteArray qwenBody(const QByteArray& audio) {
    return QJsonDocument(QJsonObject{{"output", QJsonObject{{"audio", FakeDashScope::embedded(audio)}}}})
        .toJson(QJsonDocument::Compact);
}

// An answer whose body waits for FakeHttpServer::proceed().
Reply heldBack(const QByteArray& body) {
    // The reply is built by hand because its single piece must be marked as held back; that lets a
    // test finish a second line while the first is still being synthesized.
    Reply reply;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.pieces = {FakeHttpServer::Piece::heldBack(body)};
    return reply;
}

// A private world for the speaker: home, clock, keychain, no credentials but a DashScope key, the loopback
// speech services, and a system voice and sound output that record instead of speaking.
class SpeakerTest : public ::testing::Test {
protected:
    // The DashScope variable is unset in the loop like the others and then given its test key, so
    // the order of the two steps matters.
    SpeakerTest() {
        SecretBackend::setShared(&keychain);
        for (const char* name : kCredentialVariables) {
            env.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
        }
        setDashScopeKey("sk-test");
    }
    // Clears the shared pointer while `keychain` still exists; the members are destroyed after
    // this body.
    ~SpeakerTest() override { SecretBackend::setShared(nullptr); }

    // Can be called again in the middle of a test: the newest entry takes effect, and an empty
    // optional unsets the variable.
    void setDashScopeKey(std::optional<QByteArray> key) {
        env.push_back(std::make_unique<ScopedEnv>("DASHSCOPE_API_KEY", std::move(key)));
    }

    // Speaks the line and gives the statuses it reports, as they come.
    std::shared_ptr<Statuses> say(const QString& text, const VoiceProfile& profile) {
        // The callback holds its own reference to the list, so a status that comes in late still
        // has somewhere to go even if the test has dropped its copy.
        auto heard = std::make_shared<Statuses>();
        speaker.speak(text, profile, [heard](const VoiceHealth& health) { heard->append(health); });
        return heard;
    }

    QStringList cacheFiles() const { return QDir(home.file(".orvik/cache/tts")).entryList(QDir::Files); }
    // The counter's key is built from the fake clock's time, so the test reads the same period the
    // speaker writes to. A missing counter reads as 0.
    double usage(VoiceProvider provider) {
        return home.defaults().number(VoiceUsageStore::key(provider, clock.now())).value_or(0);
    }
    int qwenRequests() const { return dashscope.count(FakeDashScope::qwenPath); }

    // The order matters: the speaker is declared last, so it is built when the home, the fakes and
    // the recorders are in place, and destroyed before any of them.
    TempHome home;
    FakeClock clock;
    MemorySecretBackend keychain;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    FakeDashScope dashscope;
    FakeDoubaoSpeech doubao;
    // An English voice comes first and two Chinese ones after it, so picking the first voice and
    // picking the first Chinese voice give different results.
    RecordingSystemVoice voice{
        {{"en-1", "Alice", "en-US"}, {"zh-1", "Ting", "zh-CN"}, {"zh-2", "Mei", "zh-TW"}}};
    RecordingAudioOut audio;
    Speaker speaker{test::http().general};
};

}  // namespace

TEST(SpeakerText, StageDirectionsAreNotSpoken) {
    // Full-width and ASCII brackets both mark an aside, wherever it stands in the line, and blanks
    // left at the ends are trimmed. Text that consists of an aside alone becomes empty.
    const struct {
        const char* text;
        const char* spoken;
    } cases[] = {
        {"（喷出一串气泡）代码跑通了(笑)", "代码跑通了"},
        {"（打滚（翻身）累了）好", "累了）好"},  // asides do not nest
        {"(看这里", "(看这里"},                  // an unclosed aside stays
        {"  好的（点头）\n", "好的"},
        {"a(b)c（d）e", "ace"},
        {"（看）", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Speaker::stripStageDirections(c.text), c.spoken) << c.text;
    }
}

TEST_F(SpeakerTest, AnAsideAloneSpeaksAndStopsNothing) {
    // The token identifies the newest line; if it moved, a line still being synthesized would be
    // dropped.
    const qint64 before = speaker.genToken();
    const auto heard = say("（摇尾巴）(笑)", profileOf(VoiceProvider::qwenTTS));
    // Gives queued work a chance to run, since everything below checks that something did not
    // happen.
    settle();
    EXPECT_TRUE(heard->isEmpty());
    EXPECT_EQ(speaker.genToken(), before);
    // Neither output is stopped, so a line already sounding would go on.
    EXPECT_EQ(voice.stops, 0);
    EXPECT_EQ(audio.stops, 0);
    EXPECT_EQ(qwenRequests(), 0);
}

TEST_F(SpeakerTest, ACloudLineIsSynthesizedCountedCachedAndPlayed) {
    const QByteArray clip = tinyWav(600);
    dashscope.qwenAudio = FakeDashScope::embedded(clip);
    const auto heard = say("（喷出一串气泡）代码跑通了(笑)", profileOf(VoiceProvider::qwenTTS));
    // Two statuses are expected: synthesis begins, then the clip plays.
    ASSERT_TRUE(spinUntil([&] { return heard->size() == 2; }));
    EXPECT_EQ(heard->at(0), VoiceHealth::synthesizing(VoiceProvider::qwenTTS)) << "reported first";
    EXPECT_EQ(heard->at(1), VoiceHealth::ready(VoiceProvider::qwenTTS));
    EXPECT_EQ(audio.played, QList<QByteArray>{clip});
    EXPECT_EQ(dashscope.last(FakeDashScope::qwenPath).json()["input"].toObject()["text"], "代码跑通了");
    // The five characters of 代码跑通了; the two asides are neither sent nor counted.
    EXPECT_EQ(usage(VoiceProvider::qwenTTS), 5);
    ASSERT_EQ(cacheFiles().size(), 1);
    EXPECT_TRUE(voice.spoken.isEmpty());
}

// The newest line wins: whatever the first line's synthesis gives after the second line started is dropped.
TEST_F(SpeakerTest, TwoQuickLinesOnlyTheNewestIsHeard) {
    // Different lengths, so the played bytes show whose clip was heard.
    const QByteArray firstClip = tinyWav(300);
    const QByteArray secondClip = tinyWav(500);
    // The last two columns are the statuses of each line. A late clip adds nothing to the first
    // line's list. A late failure is still reported there, but no system voice steps in for it.
    const struct {
        const char* name;
        QByteArray firstReply;  // held back until the second line is done
        VoiceProvider second;
        Statuses firstHeard;
        Statuses secondHeard;
    } cases[] = {
        {"clip arrives late",
         qwenBody(firstClip),
         VoiceProvider::qwenTTS,
         {VoiceHealth::synthesizing(VoiceProvider::qwenTTS)},
         {VoiceHealth::synthesizing(VoiceProvider::qwenTTS), VoiceHealth::ready(VoiceProvider::qwenTTS)}},
        {"failure arrives late",
         R"({"code":"Throttling"})",
         VoiceProvider::qwenTTS,
         {VoiceHealth::synthesizing(VoiceProvider::qwenTTS),
          VoiceHealth::aiUnavailable(VoiceProvider::qwenTTS)},
         {VoiceHealth::synthesizing(VoiceProvider::qwenTTS), VoiceHealth::ready(VoiceProvider::qwenTTS)}},
        {"system line second",
         qwenBody(firstClip),
         VoiceProvider::system,
         {VoiceHealth::synthesizing(VoiceProvider::qwenTTS)},
         {VoiceHealth::systemSpeaking()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the place of the fixture's home for this round, so cacheFiles() and usage(), which
        // look into `home`, cannot be used below.
        TempHome fresh;  // an empty cache and no counts
        audio.played.clear();
        voice.spoken.clear();
        dashscope.server().clearRequests();
        // Replies are handed out in order of arrival: the first request gets the held-back one,
        // the second its clip at once.
        dashscope.server().onSequence("POST", FakeDashScope::qwenPath,
                                      {heldBack(c.firstReply), Reply::bytes(200, qwenBody(secondClip))});

        const auto first = say("第一句", profileOf(VoiceProvider::qwenTTS));
        // The first request must have reached the server before the second line starts; otherwise
        // the second line could receive the held-back reply.
        ASSERT_TRUE(dashscope.server().waitForRequests(1));
        const auto second = say("第二句", profileOf(c.second));
        // A system line reports its one status before speak() returns, so there is nothing to wait
        // for.
        if (c.second != VoiceProvider::system) {
            ASSERT_TRUE(spinUntil([&] { return second->size() == 2; }));
        }
        // Proves that the first synthesis is still open although the second line is done, so its
        // result really does arrive late.
        ASSERT_EQ(speaker.pendingSyntheses(), 1);
        dashscope.server().proceed();
        // Reaches zero once the late answer has been dealt with; checking earlier could miss a
        // clip played by mistake.
        ASSERT_TRUE(spinUntil([&] { return speaker.pendingSyntheses() == 0; }));

        EXPECT_EQ(*first, c.firstHeard);
        EXPECT_EQ(*second, c.secondHeard);
        const bool secondIsCloud = c.second != VoiceProvider::system;
        EXPECT_EQ(audio.played, secondIsCloud ? QList<QByteArray>{secondClip} : QList<QByteArray>{});
        EXPECT_EQ(voice.texts(), secondIsCloud ? QStringList{} : QStringList{"第二句"});
        EXPECT_EQ(QDir(fresh.file(".orvik/cache/tts")).entryList(QDir::Files).size(), secondIsCloud ? 1 : 0);
        // 第二句 has three characters. Had the dropped 第一句 been counted as well, the total would be
        // 6.
        EXPECT_EQ(
            fresh.defaults().number(VoiceUsageStore::key(VoiceProvider::qwenTTS, clock.now())).value_or(0),
            secondIsCloud ? 3 : 0);
    }
}

TEST_F(SpeakerTest, WithoutCredentialsTheSystemVoiceSpeaks) {
    VoiceProfile cosyWithoutClone = profileOf(VoiceProvider::cosyClone);
    VoiceProfile cosyCloned = profileOf(VoiceProvider::cosyClone);
    cosyCloned.clonedVoiceId = "cosyvoice-v2-orvik-0001";
    // Clone needs both a key and a cloned voice. The Doubao row has a DashScope key, which does
    // not help it.
    const struct {
        const char* name;
        VoiceProfile profile;
        bool dashscopeKey;
    } cases[] = {
        {"clone without a cloned voice, key present", cosyWithoutClone, true},
        {"clone without a key", cosyCloned, false},
        {"qwen without a key", profileOf(VoiceProvider::qwenTTS), false},
        {"doubao without key or app credentials", profileOf(VoiceProvider::doubao), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setDashScopeKey(c.dashscopeKey ? std::optional<QByteArray>("sk-test") : std::nullopt);
        voice.spoken.clear();
        const auto heard = say("你好", c.profile);
        EXPECT_TRUE(heard->isEmpty()) << "the keys are looked up off the main thread first";
        ASSERT_TRUE(spinUntil([&] { return !heard->isEmpty(); }));
        // Lets a second status or a second utterance show up before the exact comparisons.
        settle();
        EXPECT_EQ(voice.texts(), QStringList{"你好"});
        EXPECT_EQ(*heard, Statuses{VoiceHealth::missingCredential(c.profile.provider)});
    }
    // Checked once for all rows: no HTTP request to either service and no socket handshake.
    EXPECT_EQ(qwenRequests(), 0);
    EXPECT_TRUE(dashscope.socket().handshakes().isEmpty());
    EXPECT_TRUE(doubao.server().requests().isEmpty());

    // A newer line in the same turn: the fallback is dropped, also when the keychain answered before the
    // first line's look-up was awaited (which happens now and then, hence the rounds).
    for (int round = 0; round < 20; ++round) {
        // The second say() follows without the event loop running in between, so the first line's
        // fallback is already outdated when its look-up is handled.
        voice.spoken.clear();
        const auto old = say("旧的", cosyWithoutClone);
        EXPECT_TRUE(old->isEmpty()) << "round " << round;
        (void)say("新的", profileOf(VoiceProvider::system));
        settle();
        ASSERT_EQ(voice.texts(), QStringList{"新的"}) << "round " << round;
        EXPECT_TRUE(old->isEmpty()) << "round " << round;
    }
}

TEST_F(SpeakerTest, ARepeatedLineIsACacheHitEvenWithoutCredentials) {
    // The first time round the line is synthesized, which fills the cache and the counter.
    const auto first = say("又见面了", profileOf(VoiceProvider::qwenTTS));
    ASSERT_TRUE(spinUntil([&] { return first->size() == 2; }));
    ASSERT_EQ(qwenRequests(), 1);
    const double counted = usage(VoiceProvider::qwenTTS);

    setDashScopeKey(std::nullopt);
    const auto again = say("又见面了（挥手）", profileOf(VoiceProvider::qwenTTS));
    // Read without waiting: a hit is reported before speak() returns, and the missing key plays no
    // part. The added aside is stripped before the cache key is formed, so the text is the same.
    EXPECT_EQ(*again, Statuses{VoiceHealth::cacheHit(VoiceProvider::qwenTTS)});
    settle();
    EXPECT_EQ(qwenRequests(), 1);
    EXPECT_EQ(usage(VoiceProvider::qwenTTS), counted) << "a hit is not counted";
    // Fatal, because the next line indexes both entries.
    ASSERT_EQ(audio.played.size(), 2);
    EXPECT_EQ(audio.played[0], audio.played[1]);

    // Another style is another clip.
    VoiceProfile other = profileOf(VoiceProvider::qwenTTS);
    // The style is part of the cache key, so this is a miss. With the key unset above, the line
    // cannot be synthesized and reports the missing credential.
    other.styleInstruction = "慢一点";
    const auto styled = say("又见面了", other);
    ASSERT_TRUE(spinUntil([&] { return !styled->isEmpty(); }));
    EXPECT_EQ(*styled, Statuses{VoiceHealth::missingCredential(VoiceProvider::qwenTTS)});
}

// The status follows what the sound output did with the clip, fresh or from the cache: "已播放" only once it
// sounds; a clip that cannot start or breaks off says so, with the diagnostic line and no fallback.
TEST_F(SpeakerTest, TheStatusFollowsWhatTheOutputDidWithTheClip) {
    const VoiceHealth synthesizing = VoiceHealth::synthesizing(VoiceProvider::qwenTTS);
    const VoiceHealth ready = VoiceHealth::ready(VoiceProvider::qwenTTS);
    const VoiceHealth hit = VoiceHealth::cacheHit(VoiceProvider::qwenTTS);
    const VoiceHealth failed = VoiceHealth::playFailed(VoiceProvider::qwenTTS);
    // At most one of `refuse` and `breakOff` is set in a row. A refused fresh clip does not reach
    // `ready`; one that breaks off reports `ready` first and the failure after it.
    const struct {
        const char* name;
        bool cached;
        const char* refuse;    // the output refuses to start the clip with this
        const char* breakOff;  // the output stops with this error once the clip sounds
        Statuses expected;
    } cases[] = {
        {"starts", false, nullptr, nullptr, {synthesizing, ready}},
        {"refuses to start", false, "no audio output device", nullptr, {synthesizing, failed}},
        {"stops with an error mid-clip",
         false,
         nullptr,
         "the audio output \"Speakers\" failed",
         {synthesizing, ready, failed}},
        {"cached, starts", true, nullptr, nullptr, {hit}},
        {"cached, refuses to start", true, "cannot open the audio output", nullptr, {hit, failed}},
        {"cached, stops with an error mid-clip", true, nullptr, "device lost", {hit, failed}},
    };
    int line = 0;
    for (const auto& c : cases) {
        // A new text for each row, or a later row would find the clip an earlier one had cached.
        const QString text = QStringLiteral("听得见吗 %1").arg(++line);
        // Plays the line once to put it in the cache. The failure left by the previous row is
        // cleared first, so that this run reaches `ready`.
        if (c.cached) {
            audio.failWith.clear();
            const auto first = say(text, profileOf(VoiceProvider::qwenTTS));
            ASSERT_TRUE(spinUntil([&] { return first->contains(ready); })) << c.name;
        }
        audio.failWith = c.refuse ? QString::fromUtf8(c.refuse) : QString();
        // Starts after the preparing run, so the text holds the output of the tested line alone.
        StderrCapture stderrText;
        const int spokenBefore = int(voice.spoken.size());
        const auto heard = say(text, profileOf(VoiceProvider::qwenTTS));
        // How many statuses come before the break: for {synthesizing, ready, failed} that is 3 − 1
        // = 2. Waiting for all three here would time out, as the third needs breakOff().
        const qsizetype before = c.breakOff ? c.expected.size() - 1 : c.expected.size();
        ASSERT_TRUE(spinUntil([&] { return heard->size() >= before; })) << c.name;
        if (c.breakOff) {
            // The error has to strike a clip that already sounds; earlier it would test a refusal
            // to start.
            ASSERT_TRUE(spinUntil([&] { return audio.sounding(); })) << c.name;
            audio.breakOff(QString::fromUtf8(c.breakOff));
            ASSERT_TRUE(spinUntil([&] { return heard->size() == c.expected.size(); })) << c.name;
        }
        settle();
        EXPECT_EQ(*heard, c.expected) << c.name;
        const char* why = c.refuse ? c.refuse : c.breakOff;
        if (why) {
            EXPECT_TRUE(stderrText.text().contains("[TTS] play failed: " + QByteArray(why) + "\n"))
                << c.name << ": " << stderrText.text().toStdString();
        } else {
            EXPECT_FALSE(stderrText.text().contains("play failed")) << c.name;
        }
        // The count is compared with the one taken before the line, so utterances of earlier rows
        // do not matter.
        EXPECT_EQ(voice.spoken.size(), spokenBefore)
            << c.name << ": no fallback for a clip that does not play";
    }
    EXPECT_EQ(failed.label(), "通义语音播放失败，请检查音频输出");
}

// The system voice that cannot speak says so, and where the line was lost (the speech service or the output),
// with one diagnostic line; a line that falls back to it keeps what made it fall back in view. A line it
// speaks stays "系统语音播放中".
TEST_F(SpeakerTest, ASystemVoiceThatCannotSpeakSaysSo) {
    // The two faults differ in where the line was lost, and the labels checked at the end tell the
    // user different things.
    const VoiceHealth noService =
        VoiceHealth::playFailed(VoiceProvider::system, VoiceHealth::Fault::speechService);
    const VoiceHealth noOutput = VoiceHealth::playFailed(VoiceProvider::system, VoiceHealth::Fault::output);
    const VoiceHealth unkeyed = VoiceHealth::missingCredential(VoiceProvider::qwenTTS);
    const VoiceHealth unavailable = VoiceHealth::aiUnavailable(VoiceProvider::qwenTTS);
    // In the fallback rows the last status wraps the one that caused the fallback, so both reasons
    // stay visible.
    const struct {
        const char* name;
        VoiceProvider provider;
        bool key;
        const char* refuse;    // the engine is in its error state, with this
        const char* breakOff;  // the line breaks off in the output with this once spoken
        Statuses expected;
    } cases[] = {
        {"speaks", VoiceProvider::system, false, nullptr, nullptr, {VoiceHealth::systemSpeaking()}},
        {"engine in its error state",
         VoiceProvider::system,
         false,
         "Connection to speech-dispatcher failed",
         nullptr,
         {VoiceHealth::systemSpeaking(), noService}},
        {"breaks off mid-line",
         VoiceProvider::system,
         false,
         nullptr,
         "audio device lost",
         {VoiceHealth::systemSpeaking(), noOutput}},
        {"fallback for a missing key, engine in its error state",
         VoiceProvider::qwenTTS,
         false,
         "no engine",
         nullptr,
         {unkeyed, VoiceHealth::fallbackFailed(unkeyed, VoiceHealth::Fault::speechService)}},
        {"fallback for a failed answer, engine in its error state",
         VoiceProvider::qwenTTS,
         true,
         "no engine",
         nullptr,
         {VoiceHealth::synthesizing(VoiceProvider::qwenTTS), unavailable,
          VoiceHealth::fallbackFailed(unavailable, VoiceHealth::Fault::speechService)}},
    };
    // An answer with status 200 but no audio in it. It matters to the one row that has a key; the
    // others do not get as far as a request.
    dashscope.server().on("POST", FakeDashScope::qwenPath, Reply::bytes(200, R"({"code":"Throttling"})"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setDashScopeKey(c.key ? std::optional<QByteArray>("sk-test") : std::nullopt);
        voice.failWith = c.refuse ? QString::fromUtf8(c.refuse) : QString();
        StderrCapture stderrText;
        const auto heard = say("听得见吗", profileOf(c.provider));
        // Looks at the recorded utterance, not at the statuses, because the fallback rows reach
        // the system voice only after asynchronous work.
        ASSERT_TRUE(
            spinUntil([&] { return !voice.spoken.isEmpty() && voice.spoken.last().text == "听得见吗"; }));
        if (c.breakOff) {
            // Up to the break the line counts as spoken; the failure is added to the list and does
            // not replace this status.
            EXPECT_EQ(*heard, Statuses{VoiceHealth::systemSpeaking()});
            voice.breakOff(QString::fromUtf8(c.breakOff), SpeechFault::output);
        }
        settle();
        EXPECT_EQ(*heard, c.expected);
        const char* why = c.refuse ? c.refuse : c.breakOff;
        const QByteArray logged = stderrText.text();
        if (why) {
            // Exactly one line, also where a failed cloud answer came first: that answer leaves no
            // diagnostic of its own.
            EXPECT_EQ(logged.count("[TTS]"), 1) << logged.toStdString();
            EXPECT_TRUE(logged.contains("[TTS] system voice failed: " + QByteArray(why) + "\n"))
                << logged.toStdString();
        } else {
            EXPECT_FALSE(logged.contains("[TTS]")) << logged.toStdString();
        }
        // Every row speaks the same text, so an utterance left here would satisfy the next row's
        // wait at once.
        voice.spoken.clear();
    }
    EXPECT_EQ(noOutput.label(), "系统语音播放失败，请检查音频输出");
    EXPECT_EQ(noService.label(), "系统语音播放失败，未找到可用的语音服务（speech-dispatcher）");
    // The label of a failed fallback is the label of its cause, a line break, and the system
    // voice's own failure.
    EXPECT_EQ(
        VoiceHealth::fallbackFailed(unkeyed, VoiceHealth::Fault::speechService).label(),
        "通义语音未配置凭证，已回退系统语音\n系统语音播放失败，未找到可用的语音服务（speech-dispatcher）");
}

TEST_F(SpeakerTest, SystemVoiceChoice) {
    VoiceProfile p = profileOf(VoiceProvider::system);
    p.rate = 0.7;
    p.pitch = 1.5;
    // `gone` is an id that is not installed. An empty `used` means no voice is named and the
    // platform picks one.
    const struct {
        const char* name;
        std::optional<QString> voiceId;
        bool chineseInstalled;
        QString used;
    } cases[] = {
        {"installed voice", "en-1", true, "en-1"},
        {"voice not installed: the first Chinese voice", "gone", true, "zh-1"},
        {"no voice chosen", std::nullopt, true, "zh-1"},
        {"no Chinese voice: the platform's default", "gone", false, ""},
    };
    const auto all = voice.installed;
    for (const auto& c : cases) {
        // The first voice is the English one, so this list has no Chinese voice to fall back to.
        voice.installed = c.chineseInstalled ? all : QList<SystemVoiceInfo>{all.front()};
        voice.spoken.clear();
        p.voiceId = c.voiceId;
        // Compared right after speak() returns: a system line reports synchronously.
        EXPECT_EQ(*say("好", p), Statuses{VoiceHealth::systemSpeaking()}) << c.name;
        EXPECT_EQ(voice.spoken, (QList<RecordingSystemVoice::Utterance>{{"好", c.used, 0.7, 1.5}})) << c.name;
    }
    // No voices listed yet (an engine still starting): the chosen voice goes as it is.
    voice.installed.clear();
    voice.spoken.clear();
    p.voiceId = "zh-2";
    (void)say("好", p);
    // An empty list does not prove that `zh-2` is missing, so it is passed on and not replaced, as
    // `gone` was above. Rate and pitch go along unchanged.
    EXPECT_EQ(voice.spoken, (QList<RecordingSystemVoice::Utterance>{{"好", "zh-2", 0.7, 1.5}}));

    // The list is still empty here, so there is no default to give.
    EXPECT_EQ(Speaker::defaultChineseVoice(), std::nullopt);
    voice.installed = all;
    // Fatal, since the next line dereferences the result.
    ASSERT_TRUE(Speaker::defaultChineseVoice());
    EXPECT_EQ(Speaker::defaultChineseVoice()->id, "zh-1");
}

TEST_F(SpeakerTest, CacheVoiceKeys) {
    // Sets a voice and a style for every provider, so a key that takes in a field its provider
    // does not use is noticed.
    const auto profile = [](VoiceProvider provider, std::optional<QString> voiceId,
                            std::optional<QString> clonedVoiceId) {
        VoiceProfile p = profileOf(provider);
        p.aiVoice = "Serena";
        p.styleInstruction = "慢";
        p.voiceId = std::move(voiceId);
        p.clonedVoiceId = std::move(clonedVoiceId);
        return p;
    };
    // The system key ignores the cloned voice and names a fixed default when none is chosen. Qwen
    // joins voice and style with a colon. Clone uses the cloned id, or the plain voice without the
    // style when there is none.
    const struct {
        VoiceProfile profile;
        const char* key;
    } cases[] = {
        {profile(VoiceProvider::system, std::nullopt, "cosy-1"), "system-default"},
        {profile(VoiceProvider::system, "zh-1", std::nullopt), "zh-1"},
        {profile(VoiceProvider::qwenTTS, "zh-1", "cosy-1"), "Serena:慢"},
        {profile(VoiceProvider::cosyClone, std::nullopt, std::nullopt), "Serena"},
        {profile(VoiceProvider::cosyClone, "zh-1", "cosy-1"), "cosy-1"},
        {profile(VoiceProvider::doubao, "zh-1", "cosy-1"), "seed-tts-1.0:zh_female_cancan_mars_bigtts"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Speaker::cacheVoiceKey(c.profile), c.key) << c.key;
    }
    // Doubao's key follows the settings, never the environment.
    const VoiceProfile doubaoProfile = profileOf(VoiceProvider::doubao);
    // Set to a speaker that would change the key if the environment were consulted.
    const ScopedEnv volcVoice("VOLC_VOICE", "zh_male_env");
    EXPECT_EQ(Speaker::cacheVoiceKey(doubaoProfile), "seed-tts-1.0:zh_female_cancan_mars_bigtts");
    DoubaoVoiceSettings::setSpeaker("zh_female_x_uranus_bigtts");
    // The resource id in front follows the speaker, so changing one setting changes both halves of
    // the key.
    EXPECT_EQ(Speaker::cacheVoiceKey(doubaoProfile), "seed-tts-2.0:zh_female_x_uranus_bigtts");
}

// What the speaker mends in what the services give: only audio that decodes is kept.
TEST_F(SpeakerTest, AnErrorPageIsNotAudio) {
    // Status 200 and a body that is not empty: nothing but the content gives the error page away.
    const QString page = dashscope.serveAudio(
        "line.mp3", Reply::bytes(200, "<html><body>AccessDenied</body></html>", "text/html"));
    dashscope.qwenAudio = {{"url", page}};
    const auto heard = say("你在吗", profileOf(VoiceProvider::qwenTTS));
    ASSERT_TRUE(spinUntil([&] { return heard->size() == 2; }));
    // By now the failure is reported; this leaves time for the fallback and for any wrong play,
    // cache write or count.
    settle();
    EXPECT_EQ(heard->at(1), VoiceHealth::aiUnavailable(VoiceProvider::qwenTTS));
    // The line is not lost: the system voice speaks it.
    EXPECT_EQ(voice.texts(), QStringList{"你在吗"});
    EXPECT_TRUE(audio.played.isEmpty());
    EXPECT_TRUE(cacheFiles().isEmpty());
    EXPECT_EQ(usage(VoiceProvider::qwenTTS), 0);
}

TEST_F(SpeakerTest, AnEmptyCacheFileIsSynthesizedAnew) {
    const VoiceProfile p = profileOf(VoiceProvider::qwenTTS);
    // Built the way the speaker builds it, from provider, voice key and text, so the file planted
    // below is the one it will look for.
    const QString key = VoiceAudioCache::key(p.provider, Speaker::cacheVoiceKey(p), "空的");
    home.write(".orvik/cache/tts/" + key + ".audio", QByteArray());
    const auto heard = say("空的", p);
    ASSERT_TRUE(spinUntil([&] { return heard->size() == 2; }));
    // A zero-length entry is no hit; `cacheHit` would be the first status otherwise.
    EXPECT_EQ(heard->front(), VoiceHealth::synthesizing(VoiceProvider::qwenTTS));
    EXPECT_EQ(qwenRequests(), 1);
    // The new clip is stored under the same key and replaces the empty file, so the next time is a
    // proper hit.
    EXPECT_EQ(VoiceAudioCache::read(key), tinyWav());
}

TEST_F(SpeakerTest, AStalledCloneIsPlayedButNeitherKeptNorCounted) {
    const QByteArray clip = tinyWav(800);
    // The clip is sent in two parts, the first 400 bytes and the rest, which together give back
    // the original.
    dashscope.socket().setScript(CosyVoiceScripts::stalled({clip.left(400), clip.mid(400)}));
    VoiceProfile p = profileOf(VoiceProvider::cosyClone);
    p.clonedVoiceId = "cosyvoice-v2-orvik-0001";
    const auto heard = say("慢慢说", p);
    // The fake clock may move only after the exchange has got this far; advanced earlier, the time
    // would pass before there is a stall to wait out.
    ASSERT_TRUE(dashscope.socket().waitForMessages(3));
    // Ends the wait for the stalled stream without the test sleeping.
    clock.advance(20s);
    ASSERT_TRUE(spinUntil([&] { return heard->size() == 2; }));
    EXPECT_EQ(heard->at(1), VoiceHealth::ready(VoiceProvider::cosyClone));
    // Both parts arrived and are joined before playing, so the user hears the whole text.
    EXPECT_EQ(audio.played, QList<QByteArray>{clip});
    // The stream did not finish properly, so the clip might be cut short. Caching it would repeat
    // that on every later hit.
    EXPECT_TRUE(cacheFiles().isEmpty());
    EXPECT_EQ(usage(VoiceProvider::cosyClone), 0);
}

// The keys of a cloud line live in the keychain, which a locked keyring holds until its unlock prompt is
// answered: they are looked up on the keychain's own thread, never on the main thread.
TEST_F(SpeakerTest, ACloudLineLooksUpItsKeysOffTheMainThread) {
    // With the variable set, the look-up would not need the keychain for the Qwen line.
    setDashScopeKey(std::nullopt);
    ASSERT_TRUE(
        KeychainSecret::save("sk-keychain", KeychainItems::dashscopeService, KeychainItems::apiKeyAccount));
    ASSERT_TRUE(
        KeychainSecret::save("vk-keychain", KeychainItems::doubaoVoiceService, KeychainItems::apiKeyAccount));
    dashscope.qwenAudio = FakeDashScope::embedded(tinyWav(600));
    // Switched on after the two saves, which run on the main thread themselves and would otherwise
    // be recorded.
    keychain.watchMainThread(true);
    for (const VoiceProvider provider : {VoiceProvider::qwenTTS, VoiceProvider::doubao}) {
        // The provider's name makes the two texts differ.
        const auto heard = say(QStringLiteral("你好") + rawValue(provider), profileOf(provider));
        ASSERT_TRUE(spinUntil([&] { return heard->size() == 2; })) << rawValue(provider).toStdString();
        EXPECT_EQ(heard->at(1), VoiceHealth::ready(provider));
    }
    // Each service received its own key, and the values can have come from the keychain alone, as
    // both sets of variables are unset.
    EXPECT_EQ(dashscope.server().last(FakeDashScope::qwenPath).header("authorization"), "Bearer sk-keychain");
    EXPECT_EQ(doubao.server().last(FakeDoubaoSpeech::v3Path).header("x-api-key"), "vk-keychain");
    // Lets the keychain thread finish, so that no call is missing from the counts below.
    SecretBackend::callThread().waitForDone();
    // At least one look-up for each of the two lines. Without this check the empty list below
    // would also pass if the keychain had not been asked at all.
    EXPECT_GE(keychain.watchedCalls(), 2);
    EXPECT_EQ(keychain.mainThreadCalls(), QStringList());
}
