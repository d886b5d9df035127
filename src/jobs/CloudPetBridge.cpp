#include "jobs/CloudPetBridge.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <chrono>

#include "cloud/AccessTokenSource.h"
#include "cloud/OrvikAPI.h"
#include "jobs/JobErrors.h"
#include "platform/Files.h"
#include "platform/HttpClients.h"
#include "platform/ImageFile.h"
#include "platform/Json.h"
#include "platform/PrivateTempDir.h"

namespace orvik {

namespace {

using namespace std::chrono_literals;

// The relay answers with JSON that may carry pictures inline, or with a picture; nothing near this.
constexpr qint64 kRelayAnswerBytes = 64LL << 20;

// What one request uses of the bridge, copied when it starts.
struct Snapshot {
    QString base;
    QString userId;
    std::optional<QString> sessionToken;
    AccessTokenSource* tokenSource = nullptr;
    std::optional<QString> accessToken;
    HttpClients* http = nullptr;
    // The run the request belongs to: its cancellation ends the transfer, and a cancelled run sends nothing.
    CancelToken cancel;
};

Snapshot snapshotOf(const CloudPetBridge& bridge, HttpClients* http, CancelToken cancel = CancelToken()) {
    return Snapshot{bridge.base,        bridge.userId, bridge.sessionToken, bridge.tokenSource,
                    bridge.accessToken, http,          std::move(cancel)};
}

Error relayError(int code, const QString& text) {
    return Error{ErrorSource::relay, code, text};
}

Error transportError(NetError error, const QString& text) {
    return Error{ErrorSource::transport, int(error), text};
}

Error transportError(const HttpResponse& res) {
    return transportError(res.error, res.errorText);
}

Error badAddress() {
    return transportError(NetError::badAddress, netErrorText(NetError::badAddress));
}

// Anything that is not a JSON object counts as an empty one.
QJsonObject lenientObject(const QByteArray& bytes) {
    return json::parseObject(bytes).value_or(QJsonObject{});
}

// A refused or unusable answer: its status (502 when it was no HTTP answer) and the server's "message", else
// its "error", else the operation's own word.
Error answerError(const HttpResponse& res, const QString& fallback) {
    const QJsonObject o = lenientObject(res.body);
    const auto message = json::optStr(o, QStringLiteral("message"));
    const QString text = message ? *message : json::optStr(o, QStringLiteral("error")).value_or(fallback);
    return relayError(res.isHttp() ? res.status : 502, text);
}

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.isRelative() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// A string of the relay's answer that names an address.
std::optional<QUrl> parseAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid()) {
        return std::nullopt;
    }
    return url;
}

// "data:…,…": the media type is not looked at.
bool isDataUrl(const QString& text) {
    return text.startsWith(QLatin1String("data:")) && text.contains(QLatin1Char(','));
}

// The text after the first comma of a data URL decoded as strict Base64: a line break or any other character
// outside the alphabet fails it.
std::optional<QByteArray> dataUrlBytes(const QString& text) {
    // Latin-1 turns anything beyond it into "?", which is outside the alphabet as well.
    auto decoded = QByteArray::fromBase64Encoding(text.mid(text.indexOf(QLatin1Char(',')) + 1).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return std::move(decoded.decoded);
}

// "pose_<UUID in upper case>.png" in the private temporary folder.
std::optional<QString> newPoseFile() {
    return PrivateTempDir::filePath(QStringLiteral("pose_") +
                                    QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                    QStringLiteral(".png"));
}

Error fileError(const QString& path) {
    return Error{ErrorSource::file, 0, QStringLiteral("无法写入文件：") + path};
}

// The picture of a data URL written to a new pose file: its path, or why it could not be written; none when
// the text is no data URL that decodes. On a worker: the picture may be large, and the write waits for the
// disk.
std::optional<Result<QString>> writeInlinePicture(const QString& text) {
    const auto bytes = isDataUrl(text) ? dataUrlBytes(text) : std::nullopt;
    if (!bytes) {
        return std::nullopt;
    }
    const auto path = newPoseFile();
    if (!path || !writeFileAtomic(*path, *bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return Result<QString>(fileError(path.value_or(QStringLiteral("pose_*.png"))));
    }
    return Result<QString>(*path);
}

// The relay's picture comes from outside: decoded apart, under the picture reader's limits.
QImage decodeImage(const QByteArray& bytes) {
    std::optional<ImageFile::Picture> picture = ImageFile::decode(bytes);
    return picture ? std::move(picture->image) : QImage();
}

// Sends one relay request and returns the answer, whatever its status; transport failures are in the
// response. An address that cannot be formed fails at once, without a request.
QCoro::Task<Result<HttpResponse>> send(Snapshot s, HttpClient* client, QString path, QJsonObject body,
                                       std::chrono::seconds timeout) {
    if (s.cancel.isCancelled()) {
        co_return JobErrors::cancelled();
    }
    const QUrl url(s.base + path);
    if (!isWebAddress(url)) {
        co_return badAddress();
    }
    // The sign-in as the account session holds it when the request starts.
    if (s.tokenSource != nullptr) {
        s.accessToken = co_await s.tokenSource->accessToken();
    }
    HttpRequest request(url);
    request.onCancel = s.cancel.hook();
    request.method = "POST";
    request.timeout = timeout;
    request.maxBodyBytes = kRelayAnswerBytes;
    // The body carries the tokens even when there is no bearer header.
    request.carriesSecret = true;
    request.header("Content-Type", "application/json");
    if (s.accessToken) {
        request.header("Authorization", "Bearer " + s.accessToken->toUtf8());
    }
    body.insert(QStringLiteral("userId"), s.userId);
    if (s.sessionToken) {
        body.insert(QStringLiteral("token"), *s.sessionToken);
    }
    if (s.accessToken) {
        body.insert(QStringLiteral("accessToken"), *s.accessToken);
    }
    request.body = json::compact(body);
    co_return co_await client->send(request);
}

// The relay's answer, whatever its status; a transport failure passes on unchanged.
QCoro::Task<Result<HttpResponse>> answer(Snapshot s, HttpClient* client, QString path, QJsonObject body,
                                         std::chrono::seconds timeout) {
    Result<HttpResponse> sent =
        co_await send(std::move(s), client, std::move(path), std::move(body), timeout);
    if (sent && !sent->answered()) {
        co_return transportError(*sent);
    }
    co_return sent;
}

// The body of a 2xx answer on the long session as a JSON object (an empty one when it is not); any other
// status fails with the server's words or `fallback`.
QCoro::Task<Result<QJsonObject>> successObject(Snapshot s, QString path, QJsonObject body,
                                               std::chrono::seconds timeout, QString fallback) {
    HttpClient* relay = &s.http->relay;
    const Result<HttpResponse> res =
        co_await answer(std::move(s), relay, std::move(path), std::move(body), timeout);
    if (!res) {
        co_return res.error();
    }
    if (!res->isSuccess()) {
        co_return answerError(*res, fallback);
    }
    co_return lenientObject(res->body);
}

void insertUnlessEmpty(QJsonObject& body, const QString& key, const QString& value) {
    if (!value.isEmpty()) {
        body.insert(key, value);
    }
}

// A GET of an address the relay chose: no header, no token, only http(s).
HttpRequest pictureFetch(const QUrl& url, const CancelToken& cancel) {
    HttpRequest fetch(url);
    fetch.allowPlainHttp = true;
    fetch.maxBodyBytes = kRelayAnswerBytes;
    fetch.onCancel = cancel.hook();
    return fetch;
}

QCoro::Task<Result<QUrl>> runI2v(Snapshot s, QString firstFrameDataUrl, QString prompt) {
    QJsonObject body;
    body.insert(QStringLiteral("firstFrameDataUrl"), firstFrameDataUrl);
    body.insert(QStringLiteral("prompt"), prompt);
    body.insert(QStringLiteral("frameSet"), QStringLiteral("motion"));
    HttpClient* relay = &s.http->relay;
    const Result<HttpResponse> sent =
        co_await send(std::move(s), relay, QStringLiteral("/api/pet/i2v"), body, 600s);
    if (!sent) {
        co_return sent.error();
    }
    const HttpResponse& res = *sent;
    if (!res.answered()) {
        switch (res.error) {
            case NetError::timedOut:
                co_return relayError(int(res.error),
                                     QStringLiteral("动画生成超时，请重试（可从断点继续）。"));
            case NetError::offline:
            case NetError::connectionLost:
                co_return relayError(int(res.error), QStringLiteral("网络中断，动画生成失败。"));
            default:
                co_return relayError(int(res.error), res.errorText);
        }
    }
    if (!res.isSuccess()) {
        co_return answerError(res, QStringLiteral("生成失败"));
    }
    if (const auto video = parseAddress(json::str(lenientObject(res.body), QStringLiteral("videoUrl")))) {
        co_return *video;
    }
    co_return relayError(502, QStringLiteral("未拿到动画结果"));
}

QCoro::Task<Result<QString>> runStylize(Snapshot s, QString imageDataUrl, QString prompt, QString purpose) {
    HttpClients* http = s.http;
    QJsonObject body;
    body.insert(QStringLiteral("imageDataUrl"), imageDataUrl);
    body.insert(QStringLiteral("prompt"), prompt);
    body.insert(QStringLiteral("purpose"), purpose);
    const CancelToken cancel = s.cancel;
    const Result<QJsonObject> answered = co_await successObject(
        std::move(s), QStringLiteral("/api/pet/stylize"), body, 300s, QStringLiteral("姿势生成失败"));
    if (!answered) {
        co_return answered.error();
    }
    const QJsonObject& o = *answered;

    if (const auto inline_ = json::optStr(o, QStringLiteral("imageDataUrl"))) {
        std::optional<Result<QString>> written = co_await QtConcurrent::run(&writeInlinePicture, *inline_);
        if (written) {
            co_return std::move(*written);
        }
    }
    if (const auto address = json::optStr(o, QStringLiteral("imageUrl"))) {
        if (const auto url = parseAddress(*address)) {
            const auto path = newPoseFile();
            if (!path) {
                co_return fileError(QStringLiteral("pose_*.png"));
            }
            // The transport refuses anything but http(s), so a local file is never read here. An error page
            // is no picture.
            const HttpResponse fetched = co_await http->relay.download(pictureFetch(*url, cancel), *path);
            if (fetched.error == NetError::httpStatus) {
                co_return relayError(fetched.status, QStringLiteral("未拿到姿势图"));
            }
            if (fetched.error == NetError::fileError) {
                co_return fileError(*path);
            }
            if (fetched.error != NetError::none) {
                co_return transportError(fetched);
            }
            co_return *path;
        }
    }
    co_return relayError(502, QStringLiteral("未拿到姿势图"));
}

QCoro::Task<Result<PetActionQC::Verdict>> runJudge(Snapshot s, QString pairDataUrl, QString action,
                                                   QString style) {
    QJsonObject body;
    body.insert(QStringLiteral("imageDataUrl"), pairDataUrl);
    body.insert(QStringLiteral("action"), action);
    body.insert(QStringLiteral("mode"), QStringLiteral("frame"));
    insertUnlessEmpty(body, QStringLiteral("style"), style);
    HttpClient* relay = &s.http->relay;
    const Result<HttpResponse> sent =
        co_await answer(std::move(s), relay, QStringLiteral("/api/pet/judge"), body, 180s);
    if (!sent) {
        co_return sent.error();
    }
    if (sent->isSuccess()) {
        if (auto verdict = PetActionQC::Verdict::from(lenientObject(sent->body))) {
            co_return std::move(*verdict);
        }
    }
    co_return answerError(*sent, QStringLiteral("裁判失败"));
}

QCoro::Task<Result<RelayStyles>> runStyles(Snapshot s, QString imageDataUrl, QString hint) {
    QJsonObject body;
    body.insert(QStringLiteral("imageDataUrl"), imageDataUrl);
    insertUnlessEmpty(body, QStringLiteral("hint"), hint);
    const Result<QJsonObject> answered = co_await successObject(
        std::move(s), QStringLiteral("/api/pet/styles"), body, 180s, QStringLiteral("风格推荐失败"));
    if (!answered) {
        co_return answered.error();
    }
    const QJsonObject& o = *answered;
    RelayStyles out;
    const QJsonArray options = json::arr(o, QStringLiteral("options"));
    // One element of another kind spoils the whole list.
    const bool allObjects =
        std::all_of(options.begin(), options.end(), [](const QJsonValue& v) { return v.isObject(); });
    if (allObjects) {
        for (const QJsonValue& v : options) {
            if (auto option = PetStyleOption::fromJson(v.toObject())) {
                out.options << std::move(*option);
            }
        }
    }
    if (out.options.isEmpty()) {
        co_return relayError(502, QStringLiteral("没拿到可用风格"));
    }
    out.subject = json::str(o, QStringLiteral("subject"));
    co_return out;
}

QCoro::Task<Result<RelayVoicePick>> runPickVoice(Snapshot s, HttpClient* client, QString name,
                                                 QString character, QString outfit, QJsonArray voices) {
    QJsonObject body;
    body.insert(QStringLiteral("name"), name);
    body.insert(QStringLiteral("character"), character);
    body.insert(QStringLiteral("voices"), voices);
    insertUnlessEmpty(body, QStringLiteral("outfit"), outfit);
    const Result<HttpResponse> sent =
        co_await answer(std::move(s), client, QStringLiteral("/api/pet/voice"), body, 90s);
    if (!sent) {
        co_return sent.error();
    }
    if (sent->isSuccess()) {
        if (const auto o = json::parseObject(sent->body)) {
            const auto voiceId = json::optStr(*o, QStringLiteral("voiceId"));
            const auto instruction = json::optStr(*o, QStringLiteral("styleInstruction"));
            if (voiceId && instruction) {
                co_return RelayVoicePick{*voiceId, *instruction, json::str(*o, QStringLiteral("reason"))};
            }
        }
    }
    co_return answerError(*sent, QStringLiteral("音色分配失败"));
}

QCoro::Task<Result<RelayPose>> runPose(Snapshot s, QString imageDataUrl, QString pose, QString label,
                                       QString outfit) {
    HttpClients* http = s.http;
    QJsonObject body;
    body.insert(QStringLiteral("imageDataUrl"), imageDataUrl);
    body.insert(QStringLiteral("pose"), pose);
    body.insert(QStringLiteral("label"), label);
    insertUnlessEmpty(body, QStringLiteral("outfit"), outfit);
    const CancelToken cancel = s.cancel;
    const Result<QJsonObject> answered = co_await successObject(std::move(s), QStringLiteral("/api/pet/pose"),
                                                                body, 600s, QStringLiteral("姿势生成失败"));
    if (!answered) {
        co_return answered.error();
    }
    const QJsonObject& o = *answered;
    const auto imageUrl = json::optStr(o, QStringLiteral("imageUrl"));
    if (!imageUrl) {
        co_return relayError(502, QStringLiteral("未拿到姿势图"));
    }
    const bool needsMatting = json::boolean(o, QStringLiteral("needsMatting"), true);

    QByteArray bytes;
    if (isDataUrl(*imageUrl)) {
        const auto decoded = dataUrlBytes(*imageUrl);
        if (!decoded) {
            co_return relayError(502, QStringLiteral("姿势图 base64 解不开"));
        }
        bytes = *decoded;
    } else {
        const auto url = parseAddress(*imageUrl);
        if (!url) {
            co_return badAddress();
        }
        // Whatever status the fetch gets, only a picture in its body counts.
        const HttpResponse fetched = co_await http->relay.send(pictureFetch(*url, cancel));
        if (!fetched.answered()) {
            co_return transportError(fetched);
        }
        bytes = fetched.body;
    }
    QImage image = co_await QtConcurrent::run(&decodeImage, bytes);
    if (image.isNull()) {
        co_return relayError(502, QStringLiteral("姿势图解码失败"));
    }
    co_return RelayPose{std::move(image), needsMatting};
}

}  // namespace

CloudPetBridge::CloudPetBridge(HttpClients& http) : base(OrvikAPIConfig::resolveBase()), http_(&http) {}

void CloudPetBridge::syncFrom(const OrvikAPI& api) {
    base = api.base();
    userId = api.userId();
    sessionToken = api.token();
    tokenSource = api.tokenSource();
    accessToken = api.accessToken();
}

QCoro::Task<Result<QUrl>> CloudPetBridge::i2v(const QString& firstFrameDataUrl, const QString& prompt,
                                              const CancelToken& cancel) const {
    return runI2v(snapshotOf(*this, http_, cancel), firstFrameDataUrl, prompt);
}

QCoro::Task<Result<QString>> CloudPetBridge::stylize(const QString& imageDataUrl, const QString& prompt,
                                                     const QString& purpose,
                                                     const CancelToken& cancel) const {
    return runStylize(snapshotOf(*this, http_, cancel), imageDataUrl, prompt, purpose);
}

QCoro::Task<Result<PetActionQC::Verdict>> CloudPetBridge::judge(const QString& pairDataUrl,
                                                                const QString& action, const QString& style,
                                                                const CancelToken& cancel) const {
    return runJudge(snapshotOf(*this, http_, cancel), pairDataUrl, action, style);
}

QCoro::Task<Result<RelayStyles>> CloudPetBridge::styles(const QString& imageDataUrl,
                                                        const QString& hint) const {
    return runStyles(snapshotOf(*this, http_), imageDataUrl, hint);
}

QCoro::Task<Result<RelayVoicePick>> CloudPetBridge::pickVoice(
    const QString& name, const QString& character, const QString& outfit,
    const QList<QMap<QString, QString>>& voices) const {
    QJsonArray candidates;
    for (const auto& voice : voices) {
        QJsonObject entry;
        for (auto it = voice.begin(); it != voice.end(); ++it) {
            entry.insert(it.key(), it.value());
        }
        candidates.append(entry);
    }
    return runPickVoice(snapshotOf(*this, http_), &http_->general, name, character, outfit, candidates);
}

QCoro::Task<Result<RelayPose>> CloudPetBridge::pose(const QString& imageDataUrl, const QString& pose,
                                                    const QString& label, const QString& outfit,
                                                    const CancelToken& cancel) const {
    return runPose(snapshotOf(*this, http_, cancel), imageDataUrl, pose, label, outfit);
}

}  // namespace orvik
