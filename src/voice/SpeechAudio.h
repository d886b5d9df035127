#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <optional>

#include "core/Result.h"
#include "platform/HttpClient.h"

namespace orvik {

// Why a speech service gave no audio (the code of an ErrorSource::speech error). The message says what the
// diagnostic line said, never a key or a request body.
enum class SpeechFailure {
    notConfigured = 1,  // no credentials
    address = 2,        // the service or audio address may not be used
    transport = 3,      // the request or the socket failed
    noAudio = 4,        // the answer held no usable audio
    refused = 5,        // the service reported a failure
};

// Audio bytes from a speech service, as it sent them (MP3 or whatever the provider delivers).
struct SpeechAudio {
    QByteArray bytes;
    // False when a deadline cut the clip short: it may be played, but it is never cached or counted, so a
    // truncated line does not replace the whole one for good.
    bool complete = true;
};

// The most audio taken from one answer. A spoken line is a few hundred kilobytes at most.
inline constexpr qint64 kMaxSpeechAudioBytes = 8 * 1024 * 1024;
// The most taken of an answer that carries the audio as base64 text among other fields.
inline constexpr qint64 kMaxSpeechReplyBytes = 16 * 1024 * 1024;

inline Error speechError(SpeechFailure failure, QString message) {
    return Error{ErrorSource::speech, int(failure), std::move(message)};
}
// Writes "[<tag>] <message>" on standard error and gives the error.
Error loggedSpeechError(SpeechFailure failure, const char* tag, const QString& message);

// A service's answer as JSON, whatever its status. A failed exchange or a body that is not JSON writes
// "[<tag>] <failedPrefix><reason>" and gives a Transport error.
Result<QJsonDocument> speechAnswer(const HttpResponse& response, const char* tag,
                                   const QString& failedPrefix);

// A service's answer for a diagnostic line: the body as UTF-8 cut to its first 200 characters; empty when it
// is not valid UTF-8.
QString speechBodyPreview(const QByteArray& body);

// The bytes of a JSON string in standard base64 with padding and no character ignored; none for any other
// value, for malformed text and for an empty string (no audio is not an empty clip).
std::optional<QByteArray> strictBase64Audio(const QJsonValue& value);

}  // namespace orvik
