/*
 * Each route answers with the matching override reply when one is set, and otherwise builds the
 * answer from the current `audio`.
 */
#include "support/FakeDoubaoSpeech.h"

#include <QJsonDocument>

#include "support/TinyWav.h"

namespace orvik::test {

using Reply = FakeHttpServer::Reply;

// The address needs a listening server, which holds because `server_` is declared before
// `address_`.
FakeDoubaoSpeech::FakeDoubaoSpeech()
    : audio(tinyWav()), address_("ORVIK_DOUBAO_URL", server_.base().toUtf8()) {
    server_.onHandler("POST", v3Path, [this](const auto&) {
        // Fields are read at each request, so a test may change them after construction.
        return v3Reply ? *v3Reply
                       : events({audioEvent(audio), R"({"code":20000000,"message":"ok","data":null})"});
    });
    server_.onHandler("POST", v1Path, [this](const auto&) {
        return v1Reply ? *v1Reply
                       : Reply::json({{"code", 3000}, {"data", QString::fromLatin1(audio.toBase64())}});
    });
}

QByteArray FakeDoubaoSpeech::audioEvent(const QByteArray& audio, const QString& key, const QString& under) {
    QJsonObject inner{{key, QString::fromLatin1(audio.toBase64())}};
    QJsonObject event = under.isEmpty() ? inner : QJsonObject{{under, inner}};
    // The code stays at the top level even when the audio is nested.
    event.insert("code", 0);
    return QJsonDocument(event).toJson(QJsonDocument::Compact);
}

Reply FakeDoubaoSpeech::events(const QList<QByteArray>& payloads) {
    return Reply::sse(payloads, std::chrono::milliseconds(1));
}

}  // namespace orvik::test
