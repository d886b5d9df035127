#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "cloud/ChatError.h"
#include "core/CloudRecords.h"
#include "core/Result.h"

namespace orvik {

class AccessTokenSource;
struct HttpClients;

// Start-up readers of the cloud's address and the anonymous user id.
namespace OrvikAPIConfig {

// The maker's cloud API; a deployment setting.
QString builtInBase();
// ORVIKPAL_API_URL, else ORVIK_API_URL (the first present one, even when blank), else the built-in address;
// trimmed of blanks and then of "/" at both ends.
QString resolveBase(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
// ORVIKPAL_USER_ID, else ORVIK_USER_ID, trimmed, when that is not blank; else "<login name>@menubar".
QString resolveUserId(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

}  // namespace OrvikAPIConfig

// One chat line of the cloud's history.
struct ChatHistoryEntry {
    QString role;
    QString text;
    bool operator==(const ChatHistoryEntry&) const = default;
};

// How a chat stream ended: the "quota" object of its final event, when that event ("done": true) carried one.
struct ChatStreamEnd {
    std::optional<QJsonObject> quota;
};

// The cloud's answer to uploaded agent signals.
struct SignalsAnswer {
    QList<QJsonObject> events;
    bool notify = false;
};

// The client of the maker's cloud API. Every request is a JSON POST to base + path carrying the envelope:
// "userId" always; "token" (the session token), "accessToken" and "persona" when set; plus the bearer header
// when there is an access token (the token source's, else the `accessToken` field). Refusals map to
// ChatError; the session cases drop the session token. Main thread only; several requests may run at once.
class OrvikAPI : public QObject {
    Q_OBJECT
public:
    // Requests go out on `http` (its "/api/pet/" paths on the long-time-out client); it must outlive the
    // client and its requests.
    explicit OrvikAPI(HttpClients& http, QString base = OrvikAPIConfig::resolveBase(),
                      QString userId = OrvikAPIConfig::resolveUserId(), QObject* parent = nullptr);
    ~OrvikAPI() override;

    const QString& base() const { return base_; }
    const QString& userId() const { return userId_; }
    void setUserId(QString userId) { userId_ = std::move(userId); }
    const std::optional<QString>& token() const { return token_; }
    void setToken(std::optional<QString> token) { token_ = std::move(token); }
    // The sign-in every request carries, asked when the request starts; without a source, the field below.
    // It must outlive the client and its requests.
    AccessTokenSource* tokenSource() const { return tokenSource_; }
    void setTokenSource(AccessTokenSource* source) { tokenSource_ = source; }
    // A fixed access token for a client without a token source.
    const std::optional<QString>& accessToken() const { return accessToken_; }
    void setAccessToken(std::optional<QString> token) { accessToken_ = std::move(token); }
    HttpClients& http() const { return *http_; }
    const std::optional<QJsonObject>& personaDict() const { return personaDict_; }
    void setPersonaDict(std::optional<QJsonObject> persona) { personaDict_ = std::move(persona); }

    // The raw bytes of a 2xx answer. Time-out 300 s on "/api/pet/" paths (which use the long-time-out
    // client), else 60 s. `includeLLM` adds the user's own chat-model settings as "llm" when there are any.
    QCoro::Task<Result<QByteArray>> post(QString path, QJsonObject body, bool includeLLM = false);

    // "/api/sync": keeps the new session token; after an invalid-session or sync-required refusal it drops
    // the token and asks once more.
    QCoro::Task<Result<SyncResp>> sync();
    // "/api/interaction" with the type ("feed", "sleep").
    QCoro::Task<Result<StateResp>> interact(QString type);
    QCoro::Task<Result<QString>> petLine(QString kind, QString name, QString character, QStringList topics);
    // `messages`: objects of "role" and "content" texts, sent as given.
    QCoro::Task<Result<QString>> petGuide(QString mode, QJsonArray messages,
                                          std::optional<QString> imageDataUrl, bool forceClose);
    // The path of a new PNG file in the temporary folder holding the restyled picture; the caller owns it.
    QCoro::Task<Result<QString>> petStylize(QString imageDataUrl, QString prompt, QString negativePrompt);
    // The role pack the cloud designed.
    QCoro::Task<Result<QJsonObject>> petPack(QString imageDataUrl, QString style, QString name,
                                             QString character, QString personaId, QStringList answers);
    QCoro::Task<Result<SignalsAnswer>> postSignals(QJsonArray signalList);
    QCoro::Task<Result<QJsonObject>> fetchEntitlements();
    // `capability`: "chat" or "image_gen".
    QCoro::Task<Result<QJsonObject>> requestEntitlement(QString capability);
    QCoro::Task<Result<QList<ChatHistoryEntry>>> fetchChatHistory(QString personaId, int limit);
    QCoro::Task<Result<void>> putPetCloud(QString personaId, std::optional<QString> name,
                                          std::optional<QString> profileJson);

    // One chat request to "/api/chat", read as server-sent events: each "token" piece goes to `onToken` as it
    // arrives; the final event's "quota" comes back with the stream's end. A refusal is reported before any
    // piece. Carries the "llm" settings. Connection failures come back unchanged (ErrorSource::transport).
    QCoro::Task<Result<ChatStreamEnd>> chatStreamOnce(QString message, QString mood, QString name,
                                                      QString species,
                                                      std::function<void(const QString&)> onToken);

private:
    // The token source's access token; without a source, the `accessToken` field.
    QCoro::Task<std::optional<QString>> currentAccessToken();
    // The user's own chat-model settings, read off the main thread (the key is in the keychain).
    static QCoro::Task<std::optional<QJsonObject>> llmPayload(bool includeLLM);
    // What an operation returns when the client went away while it waited.
    static Error cancelled();
    QJsonObject envelope(QJsonObject body, const std::optional<QString>& access,
                         const std::optional<QJsonObject>& llm) const;
    Result<SyncResp> takeSync(const QByteArray& bytes);

    HttpClients* http_;
    AccessTokenSource* tokenSource_ = nullptr;
    QString base_;
    QString userId_;
    std::optional<QString> token_;
    std::optional<QString> accessToken_;
    std::optional<QJsonObject> personaDict_;
};

}  // namespace orvik
