#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "support/FakeHttpServer.h"
#include "support/FakeWebSocketServer.h"
#include "support/ScopedEnv.h"

namespace orvik::test {

// DashScope as its clients rely on it: one loopback FakeHttpServer and one FakeWebSocketServer. While it
// lives, ORVIK_DASHSCOPE_URL and ORVIK_DASHSCOPE_WS_URL point at them. Answers come from the public fields;
// any path can still be scripted through server().
//
//   POST /api/v1/services/aigc/multimodal-generation/generation   Qwen TTS: {"output":{"audio": qwenAudio}},
//                                                                  or `qwenReply` as it is
//   POST /api/v1/services/audio/tts/customization                  voice enrolment: {"output":{"voice_id":
//                                                                  voiceId}}, or `enrollReply` as it is
//   POST /compatible-mode/v1/chat/completions                      chat: chatAnswer(chatContent), or
//                                                                  `chatReply` as it is
//   POST /api/v1/services/aigc/text-generation/generation          text generation: textAnswer(textContent),
//                                                                  or `textReply` as it is
//   GET  /audio/<name>                                             a clip put there with serveAudio()
//   WS   /api-ws/v1/inference                                      CosyVoice: the script set on socket()
//                                                                  (see CosyVoiceScripts)
class FakeDashScope {
public:
    using Reply = FakeHttpServer::Reply;

    FakeDashScope();
    FakeDashScope(const FakeDashScope&) = delete;
    FakeDashScope& operator=(const FakeDashScope&) = delete;

    FakeHttpServer& server() { return server_; }
    FakeWebSocketServer& socket() { return socket_; }

    static constexpr const char* qwenPath = "/api/v1/services/aigc/multimodal-generation/generation";
    static constexpr const char* enrollPath = "/api/v1/services/audio/tts/customization";
    static constexpr const char* inferencePath = "/api-ws/v1/inference";
    static constexpr const char* chatPath = "/compatible-mode/v1/chat/completions";
    static constexpr const char* textPath = "/api/v1/services/aigc/text-generation/generation";

    // Serves `reply` at /audio/<name> and gives its address.
    QString serveAudio(const QString& name, FakeHttpServer::Reply reply);
    // The "audio" object of a Qwen answer that embeds the bytes as base64 "data".
    static QJsonObject embedded(const QByteArray& audio);

    // ---- Chat and text generation
    // A chat-completions answer whose first choice's message holds `content`.
    static Reply chatAnswer(const QString& content);
    // A text-generation answer in the message form: {"output": {"choices": [{"message": {content}}]}}.
    static Reply textAnswer(const QString& content);

    // The last request to a path and its JSON body.
    FakeHttpServer::Request last(const QString& path) const { return server_.last(path); }
    int count(const QString& path) const { return server_.count(path); }

    QJsonObject qwenAudio;  // embedded(tinyWav()) by default
    std::optional<FakeHttpServer::Reply> qwenReply;
    QString voiceId = QStringLiteral("cosyvoice-v2-orvik-0001");
    std::optional<FakeHttpServer::Reply> enrollReply;
    QString chatContent;
    std::optional<Reply> chatReply;
    QString textContent;
    std::optional<Reply> textReply;

private:
    FakeHttpServer server_;
    FakeWebSocketServer socket_;
    ScopedEnv httpAddress_;
    ScopedEnv socketAddress_;
};

}  // namespace orvik::test
