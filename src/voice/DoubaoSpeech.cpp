/*
 * Turns text into MP3 speech through one of two HTTP services, chosen by the credentials found.
 * Credentials are looked up in the keychain, the environment and an env file; an API key leads to
 * synthV3(), an app id with a token to synthV1(), and neither to a notConfigured error. Voice and
 * resource settings are read anew for each request that sends them. Both services reply with
 * base64 audio inside JSON, which is unpacked here. Nothing is cached between calls, so an edited
 * env file counts from the next one.
 */
#include "voice/DoubaoSpeech.h"

#include <QCoroFuture>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>

#include "core/ApiKeyText.h"
#include "core/DoubaoVoiceSettings.h"
#include "core/Graphemes.h"
#include "core/KeychainSecret.h"
#include "core/ServiceAddress.h"
#include "platform/Blanks.h"
#include "platform/Env.h"
#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "platform/OrvikHome.h"
#include "platform/SecretBackend.h"

using namespace std::chrono_literals;

namespace orvik::DoubaoSpeech {

namespace {

constexpr qint64 kMaxEnvFileBytes = 64 * 1024;
// Beyond the services' own wait for the next bytes: a reply that keeps trickling still ends.
constexpr auto kTotalTimeout = 120s;
const QString kDefaultCluster = QStringLiteral("volcano_tts");

// The env file's text; empty when it is missing, unreadable or not a small regular file.
QString envFileText() {
    const auto bytes = readRegularFile(OrvikHome::path(QStringLiteral("volcengine.env")), kMaxEnvFileBytes);
    return bytes ? QString::fromUtf8(*bytes) : QString();
}

// Turns a blank value into nothing, so that the caller's search goes on to its next source.
std::optional<QString> nonBlankTrimmed(const std::optional<QString>& value) {
    if (!value) {
        return std::nullopt;
    }
    QString trimmed = value->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(std::move(trimmed));
}

// The first value present of two keys: the first key wins even when the second also exists.
template <typename Lookup>
std::optional<QString> firstPresent(Lookup lookup, const char* first, const char* second) {
    // Presence decides, not content: a blank first value still hides the second key. envMap()
    // drops blank values, so there a blank first key does let the second one through.
    if (auto v = lookup(first)) {
        return v;
    }
    return lookup(second);
}

QString newRequestId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// What both services share: the total limit, the reply size cap and the mark that the request
// carries a secret. Only the path and `timeout` differ, 30 s for v3 and 20 s for v1.
HttpRequest speechRequest(const QString& path, std::chrono::milliseconds timeout) {
    HttpRequest request(QUrl(ServiceAddress::doubao() + path));
    request.timeout = timeout;
    request.totalTimeout = kTotalTimeout;
    request.carriesSecret = true;
    request.maxBodyBytes = kMaxSpeechReplyBytes;
    return request;
}

}  // namespace

// Splits each line at its first "=", so "A=b=c" gives "b=c" for "A". Lines without "=", or with a
// blank key or value, are skipped, and a repeated key keeps its last value. Quotes and "#" have no
// special meaning: they stay part of the key or value.
QHash<QString, QString> envMap(const QString& text) {
    QHash<QString, QString> map;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            continue;
        }
        const QString key = Blanks::trimmed(line.left(eq));
        const QString value = Blanks::trimmed(line.mid(eq + 1));
        if (key.isEmpty() || value.isEmpty()) {
            continue;
        }
        map.insert(key, value);
    }
    return map;
}

// Goes from the keychain to the environment to the env file and stops at the first key that
// ApiKeyText::accepted() lets through; a rejected key counts as absent, and the search moves on.
std::optional<QString> volcAPIKey() {
    if (auto stored = ApiKeyText::accepted(
            KeychainSecret::read(KeychainItems::doubaoVoiceService, KeychainItems::apiKeyAccount),
            "the keychain's Doubao speech key")) {
        return stored;
    }
    if (auto env = ApiKeyText::accepted(
            nonBlankTrimmed(firstPresent(Env::value, "DOUBAO_TTS_API_KEY", "VOLC_API_KEY")),
            "DOUBAO_TTS_API_KEY / VOLC_API_KEY")) {
        return env;
    }
    const QHash<QString, QString> file = envMap(envFileText());
    auto fromFile = [&](const char* name) -> std::optional<QString> {
        const auto it = file.constFind(QString::fromLatin1(name));
        return it == file.constEnd() ? std::nullopt : std::optional(*it);
    };
    return ApiKeyText::accepted(nonBlankTrimmed(firstPresent(fromFile, "DOUBAO_TTS_API_KEY", "VOLC_API_KEY")),
                                "~/.orvik/volcengine.env");
}

// Takes the app id and the token from the same source, never one from each. With only VOLC_APPID
// set in the environment, both come from the file, and so does the cluster: the environment's
// VOLC_CLUSTER is then ignored.
std::optional<VolcCreds> volcCreds() {
    const auto appid = Env::nonEmpty("VOLC_APPID");
    const auto token = ApiKeyText::accepted(Env::nonEmpty("VOLC_TOKEN"), "VOLC_TOKEN");
    if (appid && token) {
        return VolcCreds{*appid, *token, Env::value("VOLC_CLUSTER").value_or(kDefaultCluster)};
    }
    const QHash<QString, QString> file = envMap(envFileText());
    const QString fileAppid = file.value(QStringLiteral("VOLC_APPID"));
    // A missing and a rejected token both become empty here, so the one test below covers them.
    const QString fileToken = ApiKeyText::accepted(file.value(QStringLiteral("VOLC_TOKEN")),
                                                   "VOLC_TOKEN in ~/.orvik/volcengine.env")
                                  .value_or(QString());
    if (fileAppid.isEmpty() || fileToken.isEmpty()) {
        return std::nullopt;
    }
    return VolcCreds{fileAppid, fileToken, file.value(QStringLiteral("VOLC_CLUSTER"), kDefaultCluster)};
}

// The saved speaker wins, then the environment, then the env file, then the default. A source that
// is present but empty ends the search with the default: an empty VOLC_VOICE in the environment
// keeps the file from being read.
QString volcVoiceType() {
    if (auto speaker = DoubaoVoiceSettings::speakerOverride()) {
        return *speaker;
    }
    const QString fallback = DoubaoVoiceSettings::defaultSpeaker;
    if (const auto env = Env::value("VOLC_VOICE")) {
        return env->isEmpty() ? fallback : *env;
    }
    static const QString prefix = QStringLiteral("VOLC_VOICE=");
    // Scans the lines itself instead of using envMap(), with other results: the first matching
    // line wins, an empty value is seen and means the default, and the line must start with
    // exactly "VOLC_VOICE=".
    for (const QString& line : envFileText().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(prefix)) {
            const QString value = Blanks::trimmed(line.mid(prefix.size()));
            return value.isEmpty() ? fallback : value;
        }
    }
    return fallback;
}

QString volcResourceID() {
    const QString speaker = volcVoiceType();
    QString raw = DoubaoVoiceSettings::defaultResourceID;
    if (auto setting = DoubaoVoiceSettings::resourceIDOverride()) {
        raw = *setting;
    } else if (auto env = Env::nonEmpty("VOLC_RESOURCE_ID")) {
        raw = *env;
    } else if (const QString file = envMap(envFileText()).value(QStringLiteral("VOLC_RESOURCE_ID"));
               !file.isEmpty()) {
        raw = file;
    }
    // Whichever source gave the id, a saved setting included, it is matched against the speaker
    // last. The speaker must therefore come from volcVoiceType(), which synthV3() also sends in
    // the body.
    return DoubaoVoiceSettings::compatibleResourceID(raw, speaker);
}

// Tries the three audio keys at this level before descending, depth first, into the wrapper
// objects, so {"result": {"payload": {"data": "..."}}} is found by two nested calls. A value that
// strictBase64Audio() does not take moves the search to the next key; arrays are not entered.
std::optional<QByteArray> audioFromJSONObject(const QJsonObject& object) {
    for (const char* key : {"data", "audio", "audio_data"}) {
        if (auto audio = strictBase64Audio(object.value(QLatin1String(key)))) {
            return audio;
        }
    }
    for (const char* key : {"result", "payload", "response"}) {
        const QJsonValue inner = object.value(QLatin1String(key));
        if (inner.isObject()) {
            if (auto audio = audioFromJSONObject(inner.toObject())) {
                return audio;
            }
        }
    }
    return std::nullopt;
}

// Accepts a body that is one JSON object as well as an event stream. A stream does not parse as a
// whole document, so it falls through to the line scan; so does an object without audio.
std::optional<QByteArray> extractDoubaoAudio(const QByteArray& body) {
    if (const QJsonDocument whole = QJsonDocument::fromJson(body); whole.isObject()) {
        if (auto audio = audioFromJSONObject(whole.object())) {
            return audio;
        }
    }
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString text = decode(body);
    // Meaningful only after the conversion to QString above, which is what runs the decoder.
    if (decode.hasError()) {
        return std::nullopt;
    }
    for (const QString& rawLine : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString line = Blanks::trimmed(rawLine);
        if (!line.startsWith(QLatin1String("data:"))) {
            continue;
        }
        // The 5 is the length of "data:"; the blank that may follow it is trimmed away.
        const QString payload = Blanks::trimmed(line.mid(5));
        if (payload == QLatin1String("[DONE]")) {
            continue;
        }
        const QJsonDocument event = QJsonDocument::fromJson(payload.toUtf8());
        if (!event.isObject()) {
            continue;
        }
        if (auto audio = audioFromJSONObject(event.object())) {
            return audio;
        }
    }
    return std::nullopt;
}

// `text` and `key` are taken by value because they must live across the co_await; `http` is a
// reference and has to outlive the task.
QCoro::Task<Result<SpeechAudio>> synthV3(HttpClient& http, QString text, QString key) {
    HttpRequest request = speechRequest(QStringLiteral("/api/v3/tts/unidirectional/sse"), 30s);
    request.header("X-Api-Key", key.toUtf8())
        .header("X-Api-Resource-Id", volcResourceID().toUtf8())
        .header("X-Api-Request-Id", newRequestId().toUtf8());
    const QJsonObject body{
        {"user", QJsonObject{{"uid", "orvik"}}},
        {"req_params", QJsonObject{{"text", text},
                                   {"speaker", volcVoiceType()},
                                   {"audio_params", QJsonObject{{"format", "mp3"}, {"sample_rate", 24000}}},
                                   {"additions", QJsonObject{{"disable_markdown_filter", true}}}}},
    };
    const HttpResponse res = co_await http.postJson(std::move(request), body);
    if (res.error != NetError::none) {
        co_return loggedSpeechError(SpeechFailure::transport, "TTS",
                                    QStringLiteral("doubao v3 failed: ") + res.errorText);
    }
    if (auto audio = extractDoubaoAudio(res.body)) {
        co_return SpeechAudio{std::move(*audio)};
    }
    // A reply that arrived but holds no audio, such as a JSON error message, ends here, and the
    // preview of its body is what tells the cause.
    co_return loggedSpeechError(SpeechFailure::noAudio, "TTS",
                                QStringLiteral("doubao v3 resp 无音频: ") + speechBodyPreview(res.body));
}

QCoro::Task<Result<SpeechAudio>> synthV1(HttpClient& http, QString text, VolcCreds creds) {
    HttpRequest request = speechRequest(QStringLiteral("/api/v1/tts"), 20s);
    // This service's header format has a semicolon after "Bearer", not a space. The token goes in
    // the body as well.
    request.header("Authorization", "Bearer;" + creds.token.toUtf8());
    const QJsonObject body{
        {"app", QJsonObject{{"appid", creds.appid}, {"token", creds.token}, {"cluster", creds.cluster}}},
        {"user", QJsonObject{{"uid", "orvik"}}},
        {"audio", QJsonObject{{"voice_type", volcVoiceType()}, {"encoding", "mp3"}, {"speed_ratio", 1.0}}},
        {"request", QJsonObject{{"reqid", newRequestId()}, {"text", text}, {"operation", "query"}}},
    };
    const HttpResponse res = co_await http.postJson(std::move(request), body);
    const auto doc = speechAnswer(res, "TTS", QStringLiteral("doubao failed: "));
    if (!doc) {
        co_return doc.error();
    }
    // Valid JSON that is not an object, an array for instance, skips the lookup and ends in the
    // noAudio error below.
    if (doc->isObject()) {
        if (auto audio = strictBase64Audio(doc->object().value(QLatin1String("data")))) {
            co_return SpeechAudio{std::move(*audio)};
        }
    }
    co_return loggedSpeechError(
        SpeechFailure::noAudio, "TTS",
        QStringLiteral("doubao resp 无 data: ") +
            Graphemes::left(QString::fromUtf8(doc->toJson(QJsonDocument::Compact)), 200));
}

// Blocks while it reads the keychain and possibly the env file, so synth() runs it on another
// thread.
Credentials credentials() {
    return Credentials{volcAPIKey(), volcCreds()};
}

QCoro::Task<Result<SpeechAudio>> synth(HttpClient& http, QString text) {
    // The lookup runs on the pool SecretBackend::callThread() gives, so a slow keychain does not
    // hold up the caller's thread.
    Credentials found = co_await QtConcurrent::run(&SecretBackend::callThread(), &credentials);
    co_return co_await synth(http, std::move(text), std::move(found));
}

// The API key wins when both kinds are present. The choice is made once: a failed v3 request
// returns its error and does not go on to v1.
QCoro::Task<Result<SpeechAudio>> synth(HttpClient& http, QString text, Credentials credentials) {
    if (const auto& key = credentials.apiKey) {
        co_return co_await synthV3(http, std::move(text), *key);
    }
    if (const auto& creds = credentials.app) {
        co_return co_await synthV1(http, std::move(text), *creds);
    }
    co_return loggedSpeechError(SpeechFailure::notConfigured, "TTS",
                                QStringLiteral("doubao: 未配置豆包语音 key（面板→语音可保存到"
                                               "系统密钥环；本地开发也兼容 ~/.orvik/volcengine.env）"));
}

}  // namespace orvik::DoubaoSpeech
