/*
 * Turns the replies of speech services into JSON, preview text or audio bytes. A failed exchange
 * or parse goes through loggedSpeechError, so the diagnostic line and the returned error carry the
 * same words. The functions share no state and need no order of calls.
 */
#include "voice/SpeechAudio.h"

#include <QStringDecoder>

#include "core/Diagnostics.h"
#include "core/Graphemes.h"

namespace orvik {

Error loggedSpeechError(SpeechFailure failure, const char* tag, const QString& message) {
    Diagnostics::line(tag, message);
    return speechError(failure, message);
}

Result<QJsonDocument> speechAnswer(const HttpResponse& response, const char* tag,
                                   const QString& failedPrefix) {
    if (response.error != NetError::none) {
        return loggedSpeechError(SpeechFailure::transport, tag, failedPrefix + response.errorText);
    }
    QJsonParseError parse{};
    QJsonDocument doc = QJsonDocument::fromJson(response.body, &parse);
    if (parse.error != QJsonParseError::NoError) {
        return loggedSpeechError(SpeechFailure::transport, tag, failedPrefix + parse.errorString());
    }
    return doc;
}

QString speechBodyPreview(const QByteArray& body) {
    QStringDecoder decode(QStringDecoder::Utf8);
    // Naming the type QString makes the decoder run here. With auto the conversion would be put
    // off, and hasError would be asked before a byte was decoded.
    const QString text = decode(body);
    return decode.hasError() ? QString() : Graphemes::left(text, 200);
}

std::optional<QByteArray> strictBase64Audio(const QJsonValue& value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    const QByteArray text = value.toString().toLatin1();
    // Missing padding is refused by the length: "TQ==" has 4 characters and decodes to one byte,
    // while "TQ" has 2 and stops here.
    if (text.isEmpty() || text.size() % 4 != 0 || text.size() > kMaxSpeechReplyBytes) {
        return std::nullopt;
    }
    // toLatin1 turns a character outside Latin-1 into "?", which the strict decoder refuses as well.
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        return std::nullopt;
    }
    return std::move(decoded.decoded);
}

}  // namespace orvik
