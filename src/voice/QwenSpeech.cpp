/*
 * Turns one line of text into audio in one or two HTTP exchanges. synth() posts the text, has
 * speechAnswer() check and parse the reply, and prefers audio embedded in it; otherwise the
 * reply's address must pass audioAddress() before fetch() downloads the clip. The first failing
 * step ends the call with its error, and no state is shared between calls.
 */
#include "voice/QwenSpeech.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>

#include "core/ServiceAddress.h"
#include "platform/HttpClient.h"

using namespace std::chrono_literals;

namespace orvik::QwenSpeech {

namespace {

// Set on each request separately, so a line that needs both may take up to 2 × 120 = 240 s.
constexpr auto kTotalTimeout = 120s;

const QString kFailed = QStringLiteral("qwen failed: ");

Error failed(SpeechFailure failure, const QString& why) {
    return loggedSpeechError(failure, "TTS", kFailed + why);
}

// The address is taken by value so that it lives in the coroutine across the await; `http` is only
// referenced and must outlive the task.
QCoro::Task<Result<SpeechAudio>> fetch(HttpClient& http, QUrl address) {
    HttpRequest request(std::move(address));
    request.totalTimeout = kTotalTimeout;
    request.maxBodyBytes = kMaxSpeechAudioBytes;
    const HttpResponse res = co_await http.send(std::move(request));
    if (res.error != NetError::none) {
        co_return failed(SpeechFailure::transport, res.errorText);
    }
    // An error page in place of a clip is no audio.
    if (!res.isSuccess()) {
        co_return failed(SpeechFailure::noAudio, netErrorText(NetError::httpStatus) +
                                                     QStringLiteral(" HTTP ") + QString::number(res.status));
    }
    if (res.body.isEmpty()) {
        co_return speechError(SpeechFailure::noAudio, QStringLiteral("qwen audio empty"));
    }
    co_return SpeechAudio{res.body};
}

}  // namespace

std::optional<QUrl> audioAddress(const QString& url) {
    static const QString plain = QStringLiteral("http://");
    QString text = url;
    if (text.startsWith(plain) && !HttpClient::isLoopbackHost(QUrl(text).host())) {
        text = QStringLiteral("https://") + text.mid(plain.size());
    }
    // Strict parsing rejects malformed text instead of repairing it; the host test also drops
    // relative addresses.
    const QUrl address(text, QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty()) {
        return std::nullopt;
    }
    const QString scheme = address.scheme();
    if (scheme == QLatin1String("https") ||
        (scheme == QLatin1String("http") && HttpClient::isLoopbackHost(address.host()))) {
        return address;
    }
    return std::nullopt;
}

QCoro::Task<Result<SpeechAudio>> synth(HttpClient& http, QString text, QString voice, QString instruction,
                                       QString key) {
    const QString style = instruction.trimmed();
    QJsonObject input{{"text", text}, {"voice", voice}, {"language_type", "Chinese"}};
    // The same test picks the model below, so the two stay in step: " calm " sends "calm" to the
    // instruct model, "   " sends no instruction fields to the plain one.
    if (!style.isEmpty()) {
        input.insert("instructions", style);
        input.insert("optimize_instructions", true);
    }
    const QJsonObject body{{"model", style.isEmpty() ? "qwen3-tts-flash" : "qwen3-tts-instruct-flash"},
                           {"input", input}};

    HttpRequest request(QUrl(ServiceAddress::dashscope() +
                             QStringLiteral("/api/v1/services/aigc/multimodal-generation/generation")));
    request.header("Authorization", "Bearer " + key.toUtf8());
    request.timeout = 20s;
    request.totalTimeout = kTotalTimeout;
    request.maxBodyBytes = kMaxSpeechReplyBytes;
    const HttpResponse res = co_await http.postJson(std::move(request), body);
    const auto doc = speechAnswer(res, "TTS", kFailed);
    if (!doc) {
        co_return doc.error();
    }
    // A missing or wrongly typed "output" reads as an empty object, so the one check below covers
    // both levels.
    const QJsonValue audio =
        doc->object().value(QLatin1String("output")).toObject().value(QLatin1String("audio"));
    if (!audio.isObject()) {
        co_return speechError(SpeechFailure::noAudio, QStringLiteral("qwen answer without output.audio"));
    }
    const QJsonObject clip = audio.toObject();
    // Unusable embedded data is not yet a failure: the url gets its turn.
    if (auto bytes = strictBase64Audio(clip.value(QLatin1String("data")))) {
        co_return SpeechAudio{std::move(*bytes)};
    }
    const QJsonValue url = clip.value(QLatin1String("url"));
    if (!url.isString()) {
        co_return speechError(SpeechFailure::noAudio, QStringLiteral("qwen answer without audio"));
    }
    const auto address = audioAddress(url.toString());
    if (!address) {
        co_return speechError(SpeechFailure::address, QStringLiteral("qwen audio address refused"));
    }
    co_return co_await fetch(http, *address);
}

}  // namespace orvik::QwenSpeech
