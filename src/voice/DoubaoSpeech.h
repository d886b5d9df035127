#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "core/Result.h"
#include "voice/SpeechAudio.h"

namespace orvik {

class HttpClient;

// The app credentials of Doubao speech's version 1 interface.
struct VolcCreds {
    QString appid;
    QString token;
    QString cluster;
    bool operator==(const VolcCreds&) const = default;
};

// The client of Volcengine's Doubao speech: version 3 (one API key, an event stream) and version 1 (app id
// and access token, one JSON document), with the lookup of credentials, speaker and resource id from the
// Keychain, the voice settings, the environment and ~/.orvik/volcengine.env. Nothing is kept between calls,
// so an edited setting or file counts at the next line. The service address is ServiceAddress::doubao();
// keys go only there. Every failure writes one "[TTS]" line (never a key or a request body) and gives an
// ErrorSource::speech error.
namespace DoubaoSpeech {

// What a line may be spoken with: an API key for version 3, app credentials for version 1.
struct Credentials {
    std::optional<QString> apiKey;
    std::optional<VolcCreds> app;
    bool any() const { return apiKey || app; }
};
// volcAPIKey() and volcCreds(). Reads the keychain: never on the main thread.
Credentials credentials();

// Version 3 when there is an API key (a failure does not fall back), else version 1 when there are app
// credentials, else NotConfigured. The credentials are looked up on the keychain's thread; requests go out
// on `http`, which must outlive the call.
QCoro::Task<Result<SpeechAudio>> synth(HttpClient& http, QString text);
// The same with credentials looked up already.
QCoro::Task<Result<SpeechAudio>> synth(HttpClient& http, QString text, Credentials credentials);

// The Keychain item; else DOUBAO_TTS_API_KEY, or VOLC_API_KEY when that is unset, trimmed (a blank
// DOUBAO_TTS_API_KEY hides VOLC_API_KEY); else the same from the env file. None when nothing is left. A key
// that is not valid (ApiKeyText) is passed over with a line on standard error, as if that place held none.
std::optional<QString> volcAPIKey();
// VOLC_APPID and VOLC_TOKEN from the environment when both are non-empty, with VOLC_CLUSTER when set (even
// empty) or "volcano_tts"; else the same three from the env file. The two places are never mixed. A token
// that is not valid (ApiKeyText) counts as missing.
std::optional<VolcCreds> volcCreds();
// The speaker setting; else VOLC_VOICE when set (its default when empty; the file is then not read); else the
// first env-file line that starts exactly with "VOLC_VOICE="; else "zh_female_cancan_mars_bigtts".
QString volcVoiceType();
// The resource-id setting, else VOLC_RESOURCE_ID of the environment or of the env file when not empty, else
// "seed-tts-1.0"; then made compatible with volcVoiceType().
QString volcResourceID();
// Env-file text as keys and values: lines split at line feeds; each split at its first "=", key and value
// trimmed of spaces and tabs; a line without "=" or with an empty key or value is skipped; a later line
// replaces an earlier one. No comments, quotes or "export".
QHash<QString, QString> envMap(const QString& text);

QCoro::Task<Result<SpeechAudio>> synthV3(HttpClient& http, QString text, QString key);
QCoro::Task<Result<SpeechAudio>> synthV1(HttpClient& http, QString text, VolcCreds creds);

// The audio of a version 3 answer: the whole body as one JSON object, else the first "data:" event that
// carries audio ("[DONE]" and events without audio are passed over).
std::optional<QByteArray> extractDoubaoAudio(const QByteArray& body);
// Base64 audio under "data", "audio" or "audio_data", else inside the object under "result", "payload" or
// "response", looked for in that order.
std::optional<QByteArray> audioFromJSONObject(const QJsonObject& object);

}  // namespace DoubaoSpeech
}  // namespace orvik
