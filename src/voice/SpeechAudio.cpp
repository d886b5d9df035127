#include "voice/SpeechAudio.h"

#include <QStringDecoder>

#include "core/Graphemes.h"

namespace orvik {

QString speechBodyPreview(const QByteArray& body) {
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString text = decode(body);
    return decode.hasError() ? QString() : Graphemes::left(text, 200);
}

std::optional<QByteArray> strictBase64Audio(const QJsonValue& value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    const QByteArray text = value.toString().toLatin1();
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
