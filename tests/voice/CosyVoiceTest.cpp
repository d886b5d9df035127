/*
 * Runs speech synthesis over a WebSocket and voice enrolment over HTTP against servers inside the
 * test process. For a scripted synthesis the fake plays its steps to each connection and records
 * handshakes, messages and close codes, which are compared once the call has answered. Tests of
 * time limits hold the call in a Pending, wait until the server has seen the request, and then
 * move FakeClock by hand, so that time passes at a known point of the exchange. The fake servers
 * and environment overrides must be in place before a call starts, because they decide where it
 * connects.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>

#include "support/Await.h"
#include "support/CosyVoiceScripts.h"
#include "support/FakeClock.h"
#include "support/FakeDashScope.h"
#include "support/FloodHttpServer.h"
#include "support/PeakMemory.h"
#include "support/ScopedEnv.h"
#include "support/StderrCapture.h"
#include "support/TestHttp.h"
#include "voice/CosyVoice.h"

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;
using Step = FakeWebSocketServer::Step;
using Reply = FakeHttpServer::Reply;

namespace {

// Text that is not a JSON object gives an empty object here, so a malformed message shows up as a
// failed comparison and not as a crash.
QJsonObject json(const FakeWebSocketServer::Message& message) {
    return QJsonDocument::fromJson(message.text.toUtf8()).object();
}

// Gives an empty string when the header or the id is absent; two such messages would compare
// equal, so the id's form is checked separately in the protocol test.
QString taskIdOf(const FakeWebSocketServer::Message& message) {
    return json(message).value("header").toObject().value("task_id").toString();
}

// The key is a fixed, recognisable word: tests look for it in the handshake and make sure that it
// does not turn up in the log.
QCoro::Task<Result<SpeechAudio>> speak(const QString& text = QStringLiteral("你好，主人")) {
    return CosyVoice::synth(text, "cosyvoice-v2-orvik-0001", "sk-cosy");
}

}  // namespace

TEST(CosyVoice, JoinsFramesInOrderAndSpeaksTheProtocol) {
    FakeClock clock;
    FakeDashScope dashscope;
    // Frames before "task-started", an unknown event and a text that is not JSON are all part of the run.
    CosyVoiceScripts::Steps script{Step::awaitMessage(),
                                   Step::sendBinary("A0"),
                                   Step::sendText(CosyVoiceScripts::event("task-started")),
                                   Step::awaitMessage(),
                                   Step::awaitMessage(),
                                   Step::sendBinary("B1"),
                                   Step::sendText("not json"),
                                   Step::sendText(CosyVoiceScripts::event("result-generated")),
                                   Step::sendBinary("B2"),
                                   Step::sendText(CosyVoiceScripts::event("task-finished"))};
    // The first wait takes the run-task message. The two waits after "task-started" take
    // continue-task and finish-task, so B1 is not sent until the client has sent all three.
    dashscope.socket().setScript(script);

    // The spaces at both ends show that the text is sent as given: the continue-task message below
    // must still contain them.
    const auto audio = await(speak(" 原样的文字 "));
    ASSERT_TRUE(audio.has_value());
    // The clip is the binary frames joined in order of arrival, A0 then B1 then B2. The text
    // messages between them add no bytes and do not end the run.
    EXPECT_EQ(audio->bytes, "A0B1B2");
    EXPECT_TRUE(audio->complete);

    ASSERT_EQ(dashscope.socket().handshakes().size(), 1);
    const auto handshake = dashscope.socket().handshakes().first();
    EXPECT_EQ(handshake.url.path(), "/api-ws/v1/inference");
    EXPECT_EQ(handshake.header("authorization"), "bearer sk-cosy");
    EXPECT_EQ(handshake.header("x-dashscope-datainspection"), "enable");

    const auto messages = dashscope.socket().received();
    ASSERT_EQ(messages.size(), 3);
    const QString taskId = taskIdOf(messages[0]);
    // The id is random, so only its form can be checked: 32 upper-case hex digits without dashes.
    // It is then used to build the expected messages.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$").match(taskId).hasMatch()) << taskId.toStdString();
    EXPECT_EQ(
        json(messages[0]),
        (QJsonObject{
            {"header", QJsonObject{{"action", "run-task"}, {"task_id", taskId}, {"streaming", "duplex"}}},
            {"payload", QJsonObject{{"task_group", "audio"},
                                    {"task", "tts"},
                                    {"function", "SpeechSynthesizer"},
                                    {"model", "cosyvoice-v2"},
                                    {"parameters", QJsonObject{{"text_type", "PlainText"},
                                                               {"voice", "cosyvoice-v2-orvik-0001"},
                                                               {"format", "mp3"},
                                                               {"sample_rate", 24000}}},
                                    {"input", QJsonObject{}}}}}));
    // Parsed JSON numbers compare by value, so 24000.0 would pass the comparison above; the raw
    // text shows that an integer was written.
    EXPECT_TRUE(messages[0].text.contains(R"("sample_rate":24000)"));
    EXPECT_EQ(json(messages[1]),
              (QJsonObject{{"header", QJsonObject{{"action", "continue-task"}, {"task_id", taskId}}},
                           {"payload", QJsonObject{{"input", QJsonObject{{"text", " 原样的文字 "}}}}}}));
    EXPECT_EQ(json(messages[2]),
              (QJsonObject{{"header", QJsonObject{{"action", "finish-task"}, {"task_id", taskId}}},
                           {"payload", QJsonObject{{"input", QJsonObject{}}}}}));
    // The result can be ready before the server has noticed the close, so the close codes are read
    // after waiting for it. Code 1001 is expected even after a normal finish.
    ASSERT_TRUE(dashscope.socket().waitForCloses(1));
    EXPECT_EQ(dashscope.socket().closeCodes(), QList<int>{1001});
}

TEST(CosyVoice, EveryCallHasItsOwnTaskId) {
    FakeClock clock;
    FakeDashScope dashscope;
    // One script serves both calls, as it is played afresh for each connection.
    dashscope.socket().setScript(CosyVoiceScripts::finished({"x"}));
    ASSERT_TRUE(await(speak()).has_value());
    ASSERT_TRUE(await(speak()).has_value());
    const auto messages = dashscope.socket().received();
    ASSERT_EQ(messages.size(), 6);
    // Each call sends three messages, so 0 to 2 belong to the first call and 3 to 5 to the second.
    // The id is shared within a call and differs between calls.
    EXPECT_EQ(taskIdOf(messages[2]), taskIdOf(messages[0]));
    EXPECT_EQ(taskIdOf(messages[5]), taskIdOf(messages[3]));
    EXPECT_NE(taskIdOf(messages[3]), taskIdOf(messages[0]));
}

TEST(CosyVoice, FailureOrAFinishWithoutAudioGivesNothing) {
    FakeClock clock;
    FakeDashScope dashscope;
    StderrCapture err;
    // One frame arrives before the failure, yet the call must return an error and not a partial
    // clip. The 300-character message makes the event longer than the log keeps.
    dashscope.socket().setScript(CosyVoiceScripts::failed({"audio"}, QString(300, QChar(u'错'))));
    const auto failed = await(speak());
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().is(ErrorSource::speech, SpeechFailure::refused));
    const QString logged = QString::fromUtf8(err.text());
    ASSERT_TRUE(logged.startsWith("[COSY] synth failed: {")) << logged.toStdString();
    // The prefix has 21 characters, then come 200 of the event and the line feed: 222 in all. The
    // text is decoded first, so the limit counts characters and not UTF-8 bytes, of which each 错
    // takes three.
    EXPECT_EQ(logged.size(), QString("[COSY] synth failed: ").size() + 200 + 1);
    EXPECT_FALSE(logged.contains("sk-cosy"));

    // The server reports success but sends no frame, which is told apart from a refusal by its own
    // error, noAudio.
    dashscope.socket().setScript(CosyVoiceScripts::finished({}));
    const auto empty = await(speak());
    ASSERT_FALSE(empty.has_value());
    EXPECT_TRUE(empty.error().is(ErrorSource::speech, SpeechFailure::noAudio));
    ASSERT_TRUE(dashscope.socket().waitForCloses(2));
    EXPECT_EQ(dashscope.socket().closeCodes(), (QList<int>{1001, 1001}));
}

TEST(CosyVoice, StalledServerGivesThePartialClipAtTheDeadlineMarkedIncomplete) {
    FakeClock clock;
    FakeDashScope dashscope;
    dashscope.socket().setScript(CosyVoiceScripts::stalled({"P1", "P2"}));
    Pending<Result<SpeechAudio>> pending(speak());
    // With all three messages received, the deadline is already running when the clock moves.
    ASSERT_TRUE(dashscope.socket().waitForMessages(3));

    // Stops 100 ms short of the 20 s deadline. Settling gives anything already due the chance to
    // run, so a deadline that is too early would be noticed here.
    clock.advance(19900ms);
    settle();
    EXPECT_FALSE(pending.done());
    clock.advance(100ms);
    const auto& audio = pending.wait();
    ASSERT_TRUE(audio.has_value());
    EXPECT_EQ(audio->bytes, "P1P2");
    // Reaching the deadline with some audio is a success whose flag tells the caller that the clip
    // may be cut short.
    EXPECT_FALSE(audio->complete);
    ASSERT_TRUE(dashscope.socket().waitForCloses(1));
    EXPECT_EQ(dashscope.socket().closeCodes(), QList<int>{1001});
}

TEST(CosyVoice, SilentServerGivesNothingAtTheDeadline) {
    FakeClock clock;
    FakeDashScope dashscope;
    dashscope.socket().setScript(CosyVoiceScripts::silent());
    Pending<Result<SpeechAudio>> pending(speak());
    // The first message is enough to wait for, because the deadline counts from run-task.
    ASSERT_TRUE(dashscope.socket().waitForMessages(1));
    clock.advance(20s);
    const auto& audio = pending.wait();
    ASSERT_FALSE(audio.has_value());
    // The same deadline as in the stalled case, but with no bytes collected there is no partial
    // clip to give, so the result is an error.
    EXPECT_TRUE(audio.error().is(ErrorSource::speech, SpeechFailure::noAudio));
    ASSERT_TRUE(dashscope.socket().waitForCloses(1));
    EXPECT_EQ(dashscope.socket().closeCodes(), QList<int>{1001});
}

// A frame now and then is progress, but the one deadline counts from the run-task message all the same.
TEST(CosyVoice, AServerThatTricklesFramesDoesNotRenewTheDeadline) {
    FakeClock clock;
    FakeDashScope dashscope;
    CosyVoiceScripts::Steps script = CosyVoiceScripts::stalled({});
    // 400 frames at 5 ms apart last about 2 s of real time, while the twenty turns below take
    // about 0.3 s, so frames are still arriving when the deadline comes.
    for (int i = 0; i < 400; ++i) {
        script << Step::wait(5ms) << Step::sendBinary("T");
    }
    dashscope.socket().setScript(script);
    Pending<Result<SpeechAudio>> pending(speak());
    ASSERT_TRUE(dashscope.socket().waitForMessages(3));

    // A second of the speech clock passes with every turn while the frames keep coming.
    for (int second = 1; second <= 20 && !pending.done(); ++second) {
        // The condition is never true, so this simply runs the event loop for 15 ms and lets about
        // three frames in before the clock moves.
        spinUntil([] { return false; }, 15ms);
        clock.advance(1s);
    }
    ASSERT_TRUE(spinUntil([&] { return pending.done(); })) << "the deadline moved with the frames";
    const auto& audio = pending.wait();
    ASSERT_TRUE(audio.has_value());
    EXPECT_FALSE(audio->complete);
    // How many frames arrive before the deadline depends on real time, so only the start of the
    // clip is checked.
    EXPECT_TRUE(audio->bytes.startsWith("T"));
}

// A server that floods the socket with pings (whose pongs it never takes) or with tiny messages ends the
// exchange with the socket's usual failure at once, long before the deadline, with memory bounded.
TEST(CosyVoice, AServerThatFloodsTheSocketEndsTheExchangeEarly) {
    FakeClock clock;  // the deadline never comes: only the flood's own bound can end the exchange
    StderrCapture err;
    // The second byte is the payload length: 0x7d is 125, the most that a WebSocket control frame
    // may carry.
    const QByteArray ping = "\x89\x7d" + QByteArray(125, 'p');
    // Frames that contain a zero byte are given with their length, since QByteArray would
    // otherwise end the literal at that byte.
    const struct {
        const char* name;
        QByteArray frames;
    } cases[] = {
        {"pings", ping},
        {"empty pings", QByteArray("\x89\x00", 2)},
        {"tiny text messages", "\x81\x02{}"},
        {"tiny binary messages", QByteArray("\x82\x01\x00", 3)},
    };
    for (const auto& c : cases) {
        // The server would send up to 512 MiB, far more than the bounds on sent bytes and memory
        // below, so a client that kept reading would exceed them.
        FloodHttpServer flood(FloodHttpServer::Flood::webSocketFrames, c.frames, 512LL << 20);
        ScopedEnv address("ORVIK_DASHSCOPE_WS_URL", flood.url().toEncoded());
        const PeakMemory peak;
        Pending<Result<SpeechAudio>> pending(speak());
        EXPECT_TRUE(spinUntil([&] { return pending.done(); })) << c.name << ": the flood went on";
        // If the wait above failed, the call is still running and has no result to look at; the
        // remaining checks of this case go on without it.
        if (pending.done()) {
            const auto& audio = pending.wait();
            ASSERT_FALSE(audio.has_value()) << c.name;
            EXPECT_TRUE(audio.error().is(ErrorSource::speech, SpeechFailure::transport)) << c.name;
            // What the kernel's buffers hold on both ends, and a little more: the server's limit is far
            // above.
            EXPECT_LT(flood.sent(), 2 * FloodHttpServer::loopbackBufferBytes() + (16LL << 20)) << c.name;
        }
        // The memory bound is checked only where the peak could be measured. 96 MiB is well under
        // the 512 MiB on offer, so storing the whole flood would fail.
        if (peak.ok()) {
            EXPECT_LT(peak.grownBytes(), 96LL << 20) << c.name;
        }
        // No open connection is also the state before the client has connected, so at least one
        // close is required as well.
        EXPECT_TRUE(spinUntil([&] { return flood.closed() > 0 && flood.open() == 0; }))
            << c.name << ": still connected";
    }
    EXPECT_TRUE(err.text().contains("[COSY] synth ws error: ")) << err.text().constData();
}

TEST(CosyVoice, SocketOnlyToASafeAddress) {
    FakeClock clock;
    StderrCapture err;
    {
        // Both addresses in this test use plain ws. The remote host is turned down with the
        // address error, while the loopback one gets as far as connecting and fails with the
        // transport error.
        ScopedEnv remote("ORVIK_DASHSCOPE_WS_URL", "ws://dashscope.example.com");
        const auto refused = await(speak());
        ASSERT_FALSE(refused.has_value());
        EXPECT_TRUE(refused.error().is(ErrorSource::speech, SpeechFailure::address));
    }
    // Listening lets the system pick a free port, and closing at once leaves a port number on
    // which nobody answers.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    ScopedEnv nobody("ORVIK_DASHSCOPE_WS_URL", QByteArray("ws://127.0.0.1:") + QByteArray::number(port));
    const auto unreachable = await(speak());
    ASSERT_FALSE(unreachable.has_value());
    EXPECT_TRUE(unreachable.error().is(ErrorSource::speech, SpeechFailure::transport));
    EXPECT_TRUE(err.text().contains("[COSY] synth ws error: ")) << err.text().constData();
    EXPECT_FALSE(err.text().contains("sk-cosy"));
}

TEST(CosyVoiceEnroll, SendsTheSampleAsADataUrl) {
    FakeDashScope dashscope;
    // The spaces around the id show that it is returned exactly as the server sent it, without
    // trimming.
    dashscope.voiceId = " cosyvoice-v2-orvik-7 ";
    const QByteArray sample = "RIFF-sample";
    const struct {
        const char* ext;
        const char* mediaType;
    } cases[] = {{"MP3", "audio/mp3"},
                 {"mp3", "audio/mp3"},
                 {"wav", "audio/wav"},
                 {"m4a", "audio/wav"},
                 {"", "audio/wav"}};
    // The extension is matched without regard to case, and anything other than mp3, even none, is
    // sent as audio/wav. For "MP3" the url is data:audio/mp3;base64,UklGRi1zYW1wbGU= with this
    // sample.
    for (const auto& c : cases) {
        const auto voiceId = await(CosyVoice::enroll(test::http().general, sample, c.ext, "sk-enroll"));
        ASSERT_TRUE(voiceId.has_value()) << c.ext;
        EXPECT_EQ(*voiceId, " cosyvoice-v2-orvik-7 ");
        const auto request = dashscope.last(FakeDashScope::enrollPath);
        EXPECT_EQ(request.header("authorization"), "Bearer sk-enroll");
        EXPECT_EQ(request.header("content-type"), "application/json");
        const QString url =
            QString("data:%1;base64,").arg(c.mediaType) + QString::fromLatin1(sample.toBase64());
        EXPECT_EQ(request.json(), (QJsonObject{{"model", "voice-enrollment"},
                                               {"input", QJsonObject{{"action", "create_voice"},
                                                                     {"target_model", "cosyvoice-v2"},
                                                                     {"prefix", "orvik"},
                                                                     {"url", url}}}}))
            << c.ext;
    }
}

TEST(CosyVoiceEnroll, ReplyWithoutAVoiceIdGivesNothing) {
    FakeDashScope dashscope;
    StderrCapture err;
    // The body is valid JSON but has no voice id: that counts as a refusal, and the server's own
    // words go to the log.
    dashscope.enrollReply = Reply::json(400, {{"code", "Audio.TooShort"}, {"message", "audio too short"}});
    const auto refused = await(CosyVoice::enroll(test::http().general, "SAMPLE-BYTES", "wav", "sk-enroll"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is(ErrorSource::speech, SpeechFailure::refused));
    // Compares everything written to stderr so far, so a second line or any trace of the key or
    // sample would fail here.
    EXPECT_EQ(err.text(),
              R"([COSY] enroll 无 voice_id: {"code":"Audio.TooShort","message":"audio too short"})"
              "\n");

    // A body that is not JSON takes another path with its own log text. The capture still holds
    // the first line, so from here on the log is searched and not compared whole.
    dashscope.enrollReply = Reply::bytes(502, "<html>bad gateway</html>", "text/html");
    EXPECT_FALSE(
        await(CosyVoice::enroll(test::http().general, "SAMPLE-BYTES", "wav", "sk-enroll")).has_value());
    EXPECT_TRUE(err.text().contains("[COSY] enroll failed: "));
    EXPECT_FALSE(err.text().contains("sk-enroll"));
    // The request carries the sample as base64, so that is the form in which it could slip into
    // the log.
    EXPECT_FALSE(err.text().contains(QByteArray("SAMPLE-BYTES").toBase64()));
}

// Progress every 10 s keeps the 60 s wait for progress from ever running out; the whole exchange still ends
// at 120 s.
TEST(CosyVoiceEnroll, AnAnswerThatTricklesEndsAtTheOverallLimit) {
    FakeClock clock;
    FakeDashScope dashscope;
    Reply trickle;
    trickle.header("Content-Type", "application/json");
    trickle.pieces << FakeHttpServer::Piece{"{", 0ms, false};
    // Spaces between JSON tokens are allowed, so the answer would parse if its last piece came.
    // There are 21 held-back pieces and the loop below releases 11, so the voice id is not sent.
    for (int i = 0; i < 20; ++i) {
        trickle.pieces << FakeHttpServer::Piece::heldBack(" ");
    }
    trickle.pieces << FakeHttpServer::Piece::heldBack(R"("output":{"voice_id":"late"}})");
    dashscope.enrollReply = trickle;
    StderrCapture err;
    Pending<Result<QString>> pending(CosyVoice::enroll(test::http().general, "SAMPLE", "wav", "sk-enroll"));
    // The clock must not move before the request has reached the server, or the steps below would
    // not line up with the pieces.
    ASSERT_TRUE(spinUntil([&] { return dashscope.count(FakeDashScope::enrollPath) == 1; }));
    int seconds = 0;
    while (seconds < 110) {
        // The piece restarts the client's 60 s wait for progress when it arrives: the clock moves only after
        // that, however long a loaded machine takes to deliver it.
        const int restarts = clock.started(60s);
        // Lets one held-back piece go. The wait that follows confirms that the client has seen it
        // and started a new 60 s timer.
        dashscope.server().proceed();
        ASSERT_TRUE(spinUntil([&] { return clock.started(60s) > restarts; })) << "no progress at " << seconds;
        clock.advance(10s);
        seconds += 10;
    }
    // At 110 s the call has outlived a single 60 s wait, which shows that each piece did renew it.
    EXPECT_FALSE(pending.done()) << "ended before the overall limit, at " << seconds << " s";
    // The last piece arrived at 100 s, so at 120 s only 20 s have passed without progress: what
    // ends the call is the overall limit and not the 60 s wait.
    clock.advance(10s);
    ASSERT_TRUE(spinUntil([&] { return pending.done(); })) << "still running at 120 s";
    EXPECT_FALSE(pending.wait().has_value());
}
