/*
 * Sends the cloud's endpoint calls as JSON POSTs and turns the answers into records or errors. The
 * one-answer calls build their own fields and pass through post(), which adds identity, tokens,
 * persona and optional model choice by envelope(), sends, and sorts out refusals; chatStreamOnce()
 * does its own sending because its reply arrives line by line. The session token is shared state:
 * takeSync() stores it, envelope() sends it, and a refusal that ends the session clears it. The
 * object may be destroyed during a wait, so code that needs it afterwards checks a QPointer first.
 */
#include "cloud/OrvikAPI.h"

#include <pwd.h>
#include <unistd.h>
#include <QCoroFuture>
#include <QDir>
#include <QJsonDocument>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include "cloud/AccessTokenSource.h"
#include "cloud/LLMSettings.h"
#include "platform/Files.h"
#include "platform/HttpClients.h"
#include "platform/Json.h"
#include "platform/PrivateTempDir.h"
#include "platform/SecretBackend.h"

namespace orvik {

namespace {

using namespace std::chrono_literals;

const QString kPetPrefix = QStringLiteral("/api/pet/");
// The longest error body a refused chat request reads before it decides.
constexpr qsizetype kChatErrorBodyLimit = 4096;

// How large each answer may grow and how long each exchange may take in all: a server that trickles its
// answer or never ends it costs a clean failure, never a stalled loop or the memory.
struct Limits {
    qint64 maxBytes;
    std::chrono::seconds total;
};

// Stylize must be tested before the general pet prefix, which it also matches and which would cut
// its 48 MiB allowance to 4 MiB. Paths not named here, such as /api/sync, get 1 MiB and 120
// seconds.
Limits limitsFor(const QString& path) {
    if (path == QLatin1String("/api/pet/stylize")) {
        return {48LL << 20, 600s};  // may carry the picture inline
    }
    if (path.startsWith(kPetPrefix)) {
        return {4LL << 20, 600s};
    }
    if (path == QLatin1String("/api/chat/history")) {
        return {4LL << 20, 120s};
    }
    return {1LL << 20, 120s};
}

// A chat reply streams for a while, a line at a time.
constexpr Limits kChatStream{8LL << 20, 300s};
constexpr qint64 kChatLineBytes = 256 << 10;
// A picture the cloud names by address.
constexpr qint64 kPictureBytes = 32LL << 20;

// Strips every leading and trailing copy of the character, not just one: two slashes at the end
// both go. An empty text passes through, since it neither starts nor ends with anything.
QString trimmed(QString s, QChar c) {
    while (s.startsWith(c)) {
        s.remove(0, 1);
    }
    while (s.endsWith(c)) {
        s.chop(1);
    }
    return s;
}

// The result of getpwuid() points into storage the C library reuses, so the name is copied out at
// once. USER stands in only when the account has no entry or no name in it.
QString loginName() {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name && *pw->pw_name) {
        return QString::fromLocal8Bit(pw->pw_name);
    }
    return qEnvironmentVariable("USER");
}

// The first of the two variables that is present, even when blank.
std::optional<QString> firstPresent(const QProcessEnvironment& env, const char* a, const char* b) {
    for (const char* name : {a, b}) {
        if (env.contains(QString::fromLatin1(name))) {
            return env.value(QString::fromLatin1(name));
        }
    }
    return std::nullopt;
}

Error badAddress() {
    return Error{ErrorSource::transport, int(NetError::badAddress), netErrorText(NetError::badAddress)};
}

// A connection failure of an endpoint call, in the words the user sees.
Error transportError(const HttpResponse& res, int timeoutSeconds) {
    QString text;
    switch (res.error) {
        case NetError::timedOut:
            text =
                QStringLiteral("请求超时（%1s）。网络不稳或服务端生图排队过久，请重试。").arg(timeoutSeconds);
            break;
        case NetError::offline:
        case NetError::connectionLost:
            text = QStringLiteral("网络不可用，请检查连接后重试。");
            break;
        case NetError::cannotConnect:
            text = QStringLiteral("连不上造宠服务，请稍后重试。");
            break;
        default:
            text = res.errorText;
            break;
    }
    return Error{ErrorSource::petService, int(res.error), text};
}

// Answers other than the strictly decoded records: anything that is not a JSON object counts as an empty one.
QJsonObject lenientObject(const QByteArray& bytes) {
    return json::parseObject(bytes).value_or(QJsonObject{});
}

// An answer without its expected key: the server's "message", else its "error", else the operation's word.
Error unusableAnswer(const QJsonObject& o, const QString& fallback) {
    // A message wins over an error as soon as it is present, even when blank. The 502 is set here;
    // it is not the status the server answered with, which was a success.
    const auto text = json::optStr(o, QStringLiteral("message"));
    return Error{ErrorSource::service, 502,
                 text ? *text : json::optStr(o, QStringLiteral("error")).value_or(fallback)};
}

// The array's elements when every one is an object; otherwise none.
std::optional<QList<QJsonObject>> objectList(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (!v.isArray()) {
        return std::nullopt;
    }
    QList<QJsonObject> out;
    for (const QJsonValue& e : v.toArray()) {
        // One bad element rejects the whole list: two objects followed by a number give none, not
        // two.
        if (!e.isObject()) {
            return std::nullopt;
        }
        out << e.toObject();
    }
    return out;
}

// <prefix><UUID>.png in the user's private temporary folder, where no other user can put a file or a link
// in its place; none when there is no such folder.
std::optional<QString> newTempPng(const QString& prefix) {
    return PrivateTempDir::filePath(prefix + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                    QStringLiteral(".png"));
}

Error tempFileError(const QString& prefix) {
    return Error{ErrorSource::file, 0, QStringLiteral("无法写入文件：") + prefix + QStringLiteral("*.png")};
}

constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The picture after the comma of an inline answer, written to a new private file; none when there is no
// comma, the Base64 does not decode or the file cannot be written. On a worker: the picture may be large,
// and the write waits for the disk.
std::optional<QString> writeInlinePicture(const QString& text) {
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma < 0) {
        return std::nullopt;
    }
    // Aborting replaces the lenient default, which skips bad characters and would yield a damaged
    // picture. In data:image/png;base64,AAAA the comma is at index 21, so decoding starts at 22
    // and gives three bytes.
    const auto bytes = QByteArray::fromBase64Encoding(text.mid(comma + 1).toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    const auto path = newTempPng(QStringLiteral("cloud_"));
    if (bytes && path && writeFileAtomic(*path, *bytes, kPrivateFile)) {
        return path;
    }
    return std::nullopt;
}

}  // namespace

namespace OrvikAPIConfig {

QString builtInBase() {
    return QStringLiteral("https://api.orviklabs.ai");
}

// The built-in address stands in only when neither variable is present. Outer blanks go first, so
// that slashes hidden behind them are stripped too; the paths appended later bring their own
// leading slash.
QString resolveBase(const QProcessEnvironment& env) {
    const QString raw = firstPresent(env, "ORVIKPAL_API_URL", "ORVIK_API_URL").value_or(builtInBase());
    return trimmed(raw.trimmed(), QLatin1Char('/'));
}

// Unlike the base, a variable that is present but blank counts as missing: the login name is used,
// giving for instance guest@menubar for the login guest.
QString resolveUserId(const QProcessEnvironment& env) {
    const QString id = firstPresent(env, "ORVIKPAL_USER_ID", "ORVIK_USER_ID").value_or(QString()).trimmed();
    return id.isEmpty() ? loginName() + QStringLiteral("@menubar") : id;
}

}  // namespace OrvikAPIConfig

// The clients are borrowed, not owned, and must outlive the calls in flight. The base is joined to
// paths by plain concatenation, so it should come without a trailing slash, as resolveBase()
// returns it.
OrvikAPI::OrvikAPI(HttpClients& http, QString base, QString userId, QObject* parent)
    : QObject(parent), http_(&http), base_(std::move(base)), userId_(std::move(userId)) {}

OrvikAPI::~OrvikAPI() = default;

QCoro::Task<std::optional<QString>> OrvikAPI::currentAccessToken() {
    // With a source, the source alone decides: signed out means no token, whatever the field still holds.
    if (tokenSource_ != nullptr) {
        std::optional<QString> held = co_await tokenSource_->accessToken();
        co_return held;
    }
    // An empty field counts as signed out, so no Bearer header without a token is sent.
    co_return accessToken_ && !accessToken_->isEmpty() ? accessToken_ : std::nullopt;
}

// None means either that the call did not ask for the model choice or that requestPayload() had
// nothing usable; envelope() leaves llm out in both cases.
QCoro::Task<std::optional<QJsonObject>> OrvikAPI::llmPayload(bool includeLLM) {
    if (!includeLLM) {
        co_return std::nullopt;
    }
    QFuture<std::optional<QJsonObject>> reading =
        QtConcurrent::run(&SecretBackend::callThread(), &LLMSettings::requestPayload);
    co_return co_await std::move(reading);
}

Error OrvikAPI::cancelled() {
    return Error{ErrorSource::cancelled, 0, QStringLiteral("cancelled")};
}

// Common fields are inserted last and replace a field of the same name that a caller put in the
// body. Tokens, persona and model choice appear only when present, not as null; userId is always
// there.
QJsonObject OrvikAPI::envelope(QJsonObject body, const std::optional<QString>& access,
                               const std::optional<QJsonObject>& llm) const {
    body.insert(QStringLiteral("userId"), userId_);
    if (token_) {
        body.insert(QStringLiteral("token"), *token_);
    }
    if (access) {
        body.insert(QStringLiteral("accessToken"), *access);
    }
    if (personaDict_) {
        body.insert(QStringLiteral("persona"), *personaDict_);
    }
    if (llm) {
        body.insert(QStringLiteral("llm"), *llm);
    }
    return body;
}

// Sends one call and gives back the raw body of a 2xx answer, everything else as an Error. The
// arguments are taken by value so that they live in the coroutine's frame across the waits.
QCoro::Task<Result<QByteArray>> OrvikAPI::post(QString path, QJsonObject body, bool includeLLM) {
    const QUrl url(base_ + path);
    if (!url.isValid()) {
        co_return badAddress();
    }
    const bool pet = path.startsWith(kPetPrefix);
    const int timeoutSeconds = pet ? 300 : 60;
    // currentAccessToken() and llmPayload() can both suspend, and the owner may delete this object
    // meanwhile; envelope() and http_ below need it, so each of these waits is followed by a
    // check.
    const QPointer<OrvikAPI> self(this);
    const std::optional<QString> access = co_await currentAccessToken();
    if (!self) {
        co_return cancelled();
    }
    const std::optional<QJsonObject> llm = co_await llmPayload(includeLLM);
    if (!self) {
        co_return cancelled();
    }

    const Limits limits = limitsFor(path);
    HttpRequest request(url);
    request.method = "POST";
    request.timeout = std::chrono::seconds(timeoutSeconds);
    request.totalTimeout = limits.total;
    request.maxBodyBytes = limits.maxBytes;
    request.carriesSecret = true;
    request.header("Content-Type", "application/json");
    if (access) {
        request.header("Authorization", "Bearer " + access->toUtf8());
    }
    // Built after both waits, so it carries the session token as it stands at sending time, not as
    // it stood when the call began.
    request.body = json::compact(envelope(std::move(body), access, llm));

    HttpClient& client = pet ? http_->cloudPet : http_->general;
    const HttpResponse res = co_await client.send(request);
    if (!res.answered()) {
        co_return transportError(res, timeoutSeconds);
    }
    if (res.status >= 200 && res.status <= 299) {
        co_return res.body;
    }
    const ChatError refusal = ChatError::from(res.status, res.body);
    // Session and login refusals go out before the pet wording below can replace them, so that a
    // caller such as sync() can recognise them through ChatError::of(). Only clearing the token
    // needs the object; the refusal is still returned when the object has gone.
    if (refusal.dropsSession()) {
        if (self) {
            self->token_.reset();
        }
        co_return refusal.toError();
    }
    if (refusal.kind() == ChatError::Kind::loginRequired) {
        co_return refusal.toError();
    }
    // Pet endpoints may explain a refusal in their own words; those are shown when not blank, else
    // the general refusal applies.
    if (pet) {
        const QJsonObject o = lenientObject(res.body);
        const auto message = json::optStr(o, QStringLiteral("message"));
        const QString text =
            message ? *message : json::optStr(o, QStringLiteral("error")).value_or(QString());
        if (!text.isEmpty()) {
            co_return Error{ErrorSource::petService, res.status, text};
        }
    }
    co_return refusal.toError();
}

// The new token is stored only when the answer parses; a broken answer leaves the old one in use.
Result<SyncResp> OrvikAPI::takeSync(const QByteArray& bytes) {
    Result<SyncResp> resp = SyncResp::parse(bytes);
    if (resp) {
        token_ = resp->token;
    }
    return resp;
}

QCoro::Task<Result<SyncResp>> OrvikAPI::sync() {
    const QPointer<OrvikAPI> self(this);
    Result<QByteArray> answer = co_await post(QStringLiteral("/api/sync"), QJsonObject());
    if (!self) {
        co_return cancelled();
    }
    const auto refusal = answer ? std::nullopt : ChatError::of(answer.error());
    // A dropped session gets exactly one second try, now without a session token in the envelope;
    // a second refusal goes to the caller instead of looping.
    if (refusal && refusal->dropsSession()) {
        self->token_.reset();
        answer = co_await self->post(QStringLiteral("/api/sync"), QJsonObject());
        if (!self) {
            co_return cancelled();
        }
    }
    if (!answer) {
        co_return answer.error();
    }
    co_return self->takeSync(*answer);
}

QCoro::Task<Result<StateResp>> OrvikAPI::interact(QString type) {
    const QJsonObject body{{"type", type}};  // built apart: GCC 12 miscompiles braced lists inside co_await
    const Result<QByteArray> answer = co_await post(QStringLiteral("/api/interaction"), body);
    if (!answer) {
        co_return answer.error();
    }
    co_return StateResp::parse(*answer);
}

QCoro::Task<Result<QString>> OrvikAPI::petLine(QString kind, QString name, QString character,
                                               QStringList topics) {
    QJsonObject body{{"kind", kind}};
    // Empty fields are left out rather than sent blank; with only a kind, this call's own part of
    // the body is that single field.
    if (!name.isEmpty()) {
        body.insert(QStringLiteral("name"), name);
    }
    if (!character.isEmpty()) {
        body.insert(QStringLiteral("character"), character);
    }
    if (!topics.isEmpty()) {
        body.insert(QStringLiteral("topics"), QJsonArray::fromStringList(topics));
    }
    const Result<QByteArray> answer = co_await post(QStringLiteral("/api/pet/line"), body);
    if (!answer) {
        co_return answer.error();
    }
    const auto line = json::optStr(lenientObject(*answer), QStringLiteral("line"));
    if (!line || line->isEmpty()) {
        co_return ChatError(ChatError::Kind::unavailable).toError();
    }
    co_return *line;
}

QCoro::Task<Result<QString>> OrvikAPI::petGuide(QString mode, QJsonArray messages,
                                                std::optional<QString> imageDataUrl, bool forceClose) {
    QJsonObject body{{"mode", mode}, {"messages", messages}, {"forceClose", forceClose}};
    if (imageDataUrl && !imageDataUrl->isEmpty()) {
        body.insert(QStringLiteral("imageDataUrl"), *imageDataUrl);
    }
    const Result<QByteArray> answer = co_await post(QStringLiteral("/api/pet/guide"), body);
    if (!answer) {
        co_return answer.error();
    }
    const QJsonObject o = lenientObject(*answer);
    const auto reply = json::optStr(o, QStringLiteral("reply"));
    if (!reply || reply->isEmpty()) {
        co_return unusableAnswer(o, QStringLiteral("guide_failed"));
    }
    co_return *reply;
}

QCoro::Task<Result<QString>> OrvikAPI::petStylize(QString imageDataUrl, QString prompt,
                                                  QString negativePrompt) {
    // The clients outlive this one, which may go while the answer is on its way.
    HttpClients* http = http_;
    QJsonObject body{{"imageDataUrl", imageDataUrl}, {"prompt", prompt}};
    if (!negativePrompt.isEmpty()) {
        body.insert(QStringLiteral("negativePrompt"), negativePrompt);
    }
    const Result<QByteArray> answer = co_await post(QStringLiteral("/api/pet/stylize"), body);
    if (!answer) {
        co_return answer.error();
    }
    const QJsonObject o = lenientObject(*answer);

    // An inline picture is tried first. If it cannot be decoded or written, the code goes on to
    // imageUrl instead of failing, so an answer with both can still yield a picture.
    if (const auto inline_ = json::optStr(o, QStringLiteral("imageDataUrl"))) {
        if (std::optional<QString> path = co_await QtConcurrent::run(&writeInlinePicture, *inline_)) {
            co_return *path;
        }
    }
    if (const auto address = json::optStr(o, QStringLiteral("imageUrl"))) {
        const QUrl url(*address);
        const QString scheme = url.scheme().toLower();
        // The picture's address is the server's choice: only http(s), no credentials, and an error page is no
        // picture.
        if (url.isValid() && !url.host().isEmpty() &&
            (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
            HttpRequest fetch(url);
            fetch.allowPlainHttp = true;
            fetch.maxBodyBytes = kPictureBytes;
            const auto path = newTempPng(QStringLiteral("styled_cloud_"));
            if (!path) {
                co_return tempFileError(QStringLiteral("styled_cloud_"));
            }
            const HttpResponse res = co_await http->general.download(fetch, *path);
            // An HTTP error status is told apart from a broken connection, so that the user sees
            // its number, for instance HTTP 404.
            if (res.error == NetError::httpStatus) {
                co_return Error{ErrorSource::petService, res.status,
                                QStringLiteral("造型图片下载失败（HTTP %1）。").arg(res.status)};
            }
            if (res.error != NetError::none) {
                co_return Error{ErrorSource::transport, int(res.error), res.errorText};
            }
            // Gives the download the same owner-only rights that writeInlinePicture() sets when it
            // writes its file.
            QFile::setPermissions(*path, kPrivateFile);
            co_return *path;
        }
    }
    co_return unusableAnswer(o, QStringLiteral("stylize_failed"));
}

QCoro::Task<Result<QJsonObject>> OrvikAPI::petPack(QString imageDataUrl, QString style, QString name,
                                                   QString character, QString personaId,
                                                   QStringList answers) {
    // Sends every field even when blank, unlike petLine(), which omits its blank ones.
    const QJsonObject body{{"imageDataUrl", imageDataUrl},
                           {"style", style},
                           {"name", name},
                           {"character", character},
                           {"personaId", personaId},
                           {"answers", QJsonArray::fromStringList(answers)}};
    const Result<QByteArray> answer = co_await post(QStringLiteral("/api/pet/pack"), body);
    if (!answer) {
        co_return answer.error();
    }
    const QJsonObject o = lenientObject(*answer);
    if (const auto pack = json::optObj(o, QStringLiteral("pack"))) {
        co_return *pack;
    }
    co_return unusableAnswer(o, QStringLiteral("pack_failed"));
}

QCoro::Task<Result<SignalsAnswer>> OrvikAPI::postSignals(QJsonArray signalList) {
    const QJsonObject body{{"signals", signalList}};
    const Result<QByteArray> answer = co_await post(QStringLiteral("/api/signal"), body);
    if (!answer) {
        co_return answer.error();
    }
    const QJsonObject o = lenientObject(*answer);
    SignalsAnswer out;
    // Missing or malformed events become an empty list and a missing notify becomes false, so an
    // odd answer counts as nothing to report rather than as a failure. One element that is not an
    // object empties the whole list.
    out.events = objectList(o, QStringLiteral("events")).value_or(QList<QJsonObject>{});
    out.notify = json::optBool(o, QStringLiteral("notify")).value_or(false);
    co_return out;
}

QCoro::Task<Result<QJsonObject>> OrvikAPI::fetchEntitlements() {
    const Result<QByteArray> answer = co_await post(QStringLiteral("/api/entitlements"), QJsonObject());
    if (!answer) {
        co_return answer.error();
    }
    co_return lenientObject(*answer);
}

QCoro::Task<Result<QJsonObject>> OrvikAPI::requestEntitlement(QString capability) {
    const QJsonObject body{{"capability", capability}};
    const Result<QByteArray> answer = co_await post(QStringLiteral("/api/entitlements/request"), body);
    if (!answer) {
        co_return answer.error();
    }
    co_return lenientObject(*answer);
}

QCoro::Task<Result<QList<ChatHistoryEntry>>> OrvikAPI::fetchChatHistory(QString personaId, int limit) {
    const QJsonObject body{{"personaId", personaId}, {"limit", limit}};
    const Result<QByteArray> answer = co_await post(QStringLiteral("/api/chat/history"), body);
    if (!answer) {
        co_return answer.error();
    }
    QList<ChatHistoryEntry> out;
    for (const QJsonObject& m :
         objectList(lenientObject(*answer), QStringLiteral("messages")).value_or(QList<QJsonObject>{})) {
        const auto role = json::optStr(m, QStringLiteral("role"));
        const auto text = json::optStr(m, QStringLiteral("text"));
        // Entries lacking a role or text are dropped one by one and the rest keep the server's
        // order; an entry that is no object instead empties the whole history.
        if (role && text) {
            out << ChatHistoryEntry{*role, *text};
        }
    }
    co_return out;
}

QCoro::Task<Result<void>> OrvikAPI::putPetCloud(QString personaId, std::optional<QString> name,
                                                std::optional<QString> profileJson) {
    QJsonObject pet{{"personaId", personaId}};
    // Absent and empty differ here: an absent name is left out of the body, while an empty one is
    // sent as an empty string.
    if (name) {
        pet.insert(QStringLiteral("name"), *name);
    }
    if (profileJson) {
        pet.insert(QStringLiteral("profileJson"), *profileJson);
    }
    const QJsonObject body{{"pet", pet}};
    const Result<QByteArray> answer = co_await post(QStringLiteral("/api/pet/cloud/put"), body);
    if (!answer) {
        co_return answer.error();
    }
    // Success rests on the status alone; the answer's content is not looked at.
    co_return Result<void>{};
}

// Sends one chat message and hands each piece of the reply to onToken as it arrives; the result
// holds only the quota, not the text. The steps up to the sending mirror post(), with limits for a
// long stream: a timeout of 60 seconds, 300 seconds in all and 8 MiB.
QCoro::Task<Result<ChatStreamEnd>> OrvikAPI::chatStreamOnce(QString message, QString mood, QString name,
                                                            QString species,
                                                            std::function<void(const QString&)> onToken) {
    const QUrl url(base_ + QStringLiteral("/api/chat"));
    if (!url.isValid()) {
        co_return badAddress();
    }
    const QPointer<OrvikAPI> self(this);
    const std::optional<QString> access = co_await currentAccessToken();
    if (!self) {
        co_return cancelled();
    }
    const std::optional<QJsonObject> llm = co_await llmPayload(true);
    if (!self) {
        co_return cancelled();
    }
    HttpRequest request(url);
    request.method = "POST";
    request.timeout = 60s;
    request.totalTimeout = kChatStream.total;
    request.maxBodyBytes = kChatStream.maxBytes;
    request.maxLineBytes = kChatLineBytes;
    request.carriesSecret = true;
    request.header("Content-Type", "application/json");
    if (access) {
        request.header("Authorization", "Bearer " + access->toUtf8());
    }
    const QJsonObject own{{"message", message}, {"mood", mood}, {"name", name}, {"species", species}};
    request.body = json::compact(envelope(own, access, llm));

    QString refusalBody;
    ChatStreamEnd end;
    // Gets each line with the status and returns whether to go on reading. It captures locals by
    // reference, which works because they live in this coroutine's frame until streamLines() has
    // finished.
    auto onLine = [&](int status, const QByteArray& line) -> bool {
        // Lines of a refused request are error text, not events; they are gathered until more than
        // 4096 characters are held.
        if (status < 200 || status > 299) {
            refusalBody += QString::fromUtf8(line);
            return refusalBody.size() <= kChatErrorBodyLimit;
        }
        // Other lines, such as the blank separators of an event stream, are skipped. The prefix is
        // six bytes long, so mid(6) leaves just the JSON text or the end marker.
        if (!line.startsWith("data: ")) {
            return true;
        }
        const QByteArray rest = line.mid(6);
        // The end marker is not JSON and does not stop the reading; that goes on until the stream
        // itself ends.
        if (rest == "[DONE]") {
            return true;
        }
        const std::optional<QJsonObject> event = json::parseObject(rest);
        if (!event) {
            return true;
        }
        // One event may carry both a token and done, so this test does not exclude the next. An
        // empty onToken is allowed.
        if (const auto piece = json::optStr(*event, QStringLiteral("token")); piece && onToken) {
            onToken(*piece);
        }
        // A missing done compares unequal to true, so only an explicit true can set the quota. A
        // closing event without one leaves end unchanged.
        if (json::optBool(*event, QStringLiteral("done")) == true) {
            if (const auto quota = json::optObj(*event, QStringLiteral("quota"))) {
                end.quota = *quota;
            }
        }
        return true;
    };
    const HttpResponse res = co_await http_->general.streamLines(request, onLine);
    if (res.error != NetError::none) {
        co_return Error{ErrorSource::transport, int(res.error), res.errorText};
    }
    if (!res.isHttp()) {
        co_return ChatError(ChatError::Kind::unavailable).toError();
    }
    if (res.status >= 200 && res.status <= 299) {
        co_return end;
    }
    const ChatError refusal = ChatError::from(res.status, refusalBody.toUtf8());
    if (refusal.dropsSession() && self) {
        self->token_.reset();
    }
    co_return refusal.toError();
}

}  // namespace orvik
