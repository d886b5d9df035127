/*
 * Checks Qwen speech synthesis against a local fake of DashScope. Each call posts one JSON request
 * and takes the clip either from Base64 data embedded in the answer or, failing that, from an
 * address in the answer that is fetched separately. The tests cover the choice of model, the order
 * of those two sources, which addresses may be fetched, and how failures are reported and logged.
 */
#include <gtest/gtest.h>

#include "support/Await.h"
#include "support/FakeDashScope.h"
#include "support/ScopedEnv.h"
#include "support/StderrCapture.h"
#include "support/TestHttp.h"
#include "support/TinyWav.h"
#include "voice/QwenSpeech.h"

using namespace orvik;
using namespace orvik::test;
using Reply = FakeHttpServer::Reply;

namespace {

// Text, voice and key are fixed, so the tests can compare whole requests and search the log for
// these exact values.
Result<SpeechAudio> qwenSpeak(const QString& instruction = {}) {
    return await(QwenSpeech::synth(test::http().general, "你好", "Cherry", instruction, "sk-qwen"));
}

}  // namespace

TEST(QwenSpeech, InstructionChoosesTheModel) {
    FakeDashScope dashscope;
    // The instruction is trimmed before the choice: blanks and line breaks alone count as none and
    // leave the plain model in use.
    const struct {
        const char* instruction;
        const char* model;
        std::optional<QString> sent;
    } cases[] = {
        {"", "qwen3-tts-flash", std::nullopt},
        {" \n\t ", "qwen3-tts-flash", std::nullopt},
        {"  温柔一点 \n", "qwen3-tts-instruct-flash", "温柔一点"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(qwenSpeak(c.instruction).has_value()) << c.instruction;
        const auto request = dashscope.last(FakeDashScope::qwenPath);
        EXPECT_EQ(request.header("authorization"), "Bearer sk-qwen");
        EXPECT_EQ(request.header("content-type"), "application/json");
        QJsonObject input{{"text", "你好"}, {"voice", "Cherry"}, {"language_type", "Chinese"}};
        // Without an instruction both fields must be absent; an empty string in their place would
        // fail the comparison.
        if (c.sent) {
            input.insert("instructions", *c.sent);
            input.insert("optimize_instructions", true);
        }
        EXPECT_EQ(request.json(), (QJsonObject{{"model", c.model}, {"input", input}})) << c.instruction;
    }
}

TEST(QwenSpeech, EmbeddedDataWinsAndBadDataFallsBackToTheAddress) {
    FakeDashScope dashscope;
    // Clips of different length, so the bytes tell which source was used.
    const QByteArray embedded = tinyWav(200);
    const QByteArray fetched = tinyWav(300);
    const QString url = dashscope.serveAudio("line.wav", Reply::bytes(200, fetched, "audio/wav"));

    dashscope.qwenAudio = {{"data", QString::fromLatin1(embedded.toBase64())}, {"url", url}};
    auto audio = qwenSpeak();
    ASSERT_TRUE(audio.has_value());
    EXPECT_EQ(audio->bytes, embedded);
    // Usable embedded data also spares the second request.
    EXPECT_EQ(dashscope.count("/audio/line.wav"), 0);

    // Text that is not Base64 and an empty string are both treated as no data.
    for (const char* data : {"not base64!", ""}) {
        dashscope.qwenAudio = {{"data", data}, {"url", url}};
        audio = qwenSpeak();
        ASSERT_TRUE(audio.has_value()) << data;
        EXPECT_EQ(audio->bytes, fetched) << data;
    }
    // The key is DashScope's alone.
    EXPECT_FALSE(dashscope.last("/audio/line.wav").hasHeader("authorization"));
}

TEST(QwenSpeech, AudioAddressRules) {
    const struct {
        const char* url;
        std::optional<QString> fetched;
    } cases[] = {
        {"https://cdn.example.com/a.wav?sig=1", "https://cdn.example.com/a.wav?sig=1"},
        {"http://cdn.example.com/a.wav", "https://cdn.example.com/a.wav"},
        {"http://127.0.0.1:8080/a.wav", "http://127.0.0.1:8080/a.wav"},
        {"HTTP://cdn.example.com/a.wav", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"ftp://cdn.example.com/a.wav", std::nullopt},
        {"data:audio/wav;base64,AAAA", std::nullopt},
        {"not an address", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto address = QwenSpeech::audioAddress(QString::fromUtf8(c.url));
        // Turned into an optional string so that a refused address compares equal to an empty
        // expectation.
        EXPECT_EQ(address ? std::optional(address->toString()) : std::nullopt, c.fetched) << c.url;
    }
}

TEST(QwenSpeech, UnusableAudioGivesNothing) {
    FakeDashScope dashscope;
    // The oversized body has 9 × 1,048,576 = 9,437,184 bytes against a limit of 8,388,608.
    const struct {
        const char* name;
        QString url;
    } cases[] = {
        {"local file", "file:///etc/hostname"},
        {"not found", dashscope.serveAudio("gone.wav", Reply::bytes(404, "<html>404</html>", "text/html"))},
        {"over 8 MiB", dashscope.serveAudio("huge.wav", Reply::bytes(200, QByteArray(9 * 1024 * 1024, 'a')))},
        {"empty body", dashscope.serveAudio("empty.wav", Reply::bytes(200, ""))},
    };
    for (const auto& c : cases) {
        // No embedded data, so the address is the sole source and its failure is the result.
        dashscope.qwenAudio = {{"url", c.url}};
        EXPECT_FALSE(qwenSpeak().has_value()) << c.name;
    }
}

TEST(QwenSpeech, ServiceErrorsAndTransportFailures) {
    FakeDashScope dashscope;
    StderrCapture err;
    // An error answer that parses as JSON gives `noAudio` and logs nothing; the HTML answer below
    // cannot be parsed and does leave a line.
    dashscope.qwenReply =
        Reply::json(401, {{"code", "InvalidApiKey"}, {"message", "Invalid API-key provided."}});
    auto refused = qwenSpeak();
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is(ErrorSource::speech, SpeechFailure::noAudio));
    EXPECT_TRUE(err.text().isEmpty()) << err.text().constData();

    dashscope.qwenReply = Reply::bytes(200, "<html>gateway</html>", "text/html");
    EXPECT_FALSE(qwenSpeak().has_value());
    EXPECT_TRUE(err.text().startsWith("[TTS] qwen failed: ")) << err.text().constData();

    ScopedEnv remote("ORVIK_DASHSCOPE_URL", "http://dashscope.example.com");
    const auto insecure = qwenSpeak();
    ASSERT_FALSE(insecure.has_value());
    EXPECT_TRUE(insecure.error().is(ErrorSource::speech, SpeechFailure::transport));
    // The capture began before the first call, so this covers all three failures.
    EXPECT_FALSE(err.text().contains("sk-qwen"));
    EXPECT_FALSE(err.text().contains("你好"));
}
