#include "support/FakeDashScope.h"

#include <QJsonArray>

#include "support/TinyWav.h"

namespace orvik::test {

FakeDashScope::FakeDashScope()
    : qwenAudio(embedded(tinyWav())),
      httpAddress_("ORVIK_DASHSCOPE_URL", server_.base().toUtf8()),
      socketAddress_("ORVIK_DASHSCOPE_WS_URL", socket_.url().toString().toUtf8()) {
    server_.onHandler("POST", qwenPath, [this](const auto&) {
        return qwenReply ? *qwenReply : Reply::json({{"output", QJsonObject{{"audio", qwenAudio}}}});
    });
    server_.onHandler("POST", enrollPath, [this](const auto&) {
        return enrollReply ? *enrollReply : Reply::json({{"output", QJsonObject{{"voice_id", voiceId}}}});
    });
    server_.onHandler("POST", chatPath,
                      [this](const auto&) { return chatReply ? *chatReply : chatAnswer(chatContent); });
    server_.onHandler("POST", textPath,
                      [this](const auto&) { return textReply ? *textReply : textAnswer(textContent); });
}

FakeDashScope::Reply FakeDashScope::chatAnswer(const QString& content) {
    const QJsonObject message{{"role", "assistant"}, {"content", content}};
    return Reply::json(
        {{"choices", QJsonArray{QJsonObject{{"index", 0}, {"message", message}}}}, {"model", "qwen-turbo"}});
}

FakeDashScope::Reply FakeDashScope::textAnswer(const QString& content) {
    const QJsonObject message{{"role", "assistant"}, {"content", content}};
    return Reply::json({{"output", QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", message}}}}}}});
}

QString FakeDashScope::serveAudio(const QString& name, Reply reply) {
    const QString path = QStringLiteral("/audio/") + name;
    server_.on("GET", path, std::move(reply));
    return server_.base() + path;
}

QJsonObject FakeDashScope::embedded(const QByteArray& audio) {
    return {{"data", QString::fromLatin1(audio.toBase64())}};
}

}  // namespace orvik::test
