#include "support/FakeDashScope.h"

#include "support/TinyWav.h"

namespace orvik::test {

using Reply = FakeHttpServer::Reply;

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
