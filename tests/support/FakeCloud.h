#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "support/FakeHttpServer.h"

namespace orvik::test {

// The maker's cloud service and its sign-in server as the client relies on them, on one loopback
// FakeHttpServer. While it lives, ORVIKPAL_API_URL points at it. Every endpoint answers from the public
// fields below; a refusal can be queued for the next calls of any path, and any path can still be scripted
// through server().
//
//   GET  /api/bootstrap              `bootstrap` (status `bootstrapStatus`, raw `bootstrapBody` when set)
//   POST /api/sync                   a new session token "s-<n>" with `mood`, `needs` and `quota`
//   POST /api/interaction            `mood`, `needs`, `quota`
//   POST /api/pet/line, /guide, /pack, /cloud/put; /api/signal; /api/entitlements(/request)
//   POST /api/pet/i2v, /stylize, /judge, /styles, /voice, /pose
//                                    the generation relay: 200 with `i2vAnswer`, `stylizeAnswer`, ...
//   POST /api/chat/history           `history`
//   POST /api/chat                   `chatPieces` as server-sent events, then
//   {"done":true,"quota":chatQuota},
//                                    then [DONE]; `chatReply` replaces the whole answer
//   GET  /oauth/authorize            the browser's sign-in page: checks the PKCE request, issues a code and
//                                    answers 302 to `redirect_uri` with "code" and "state" (or with "error"
//                                    and "error_description" when `authorizeError` is set)
//   POST /oauth/token                the refresh-token grant: a new access token with `accessClaims`, valid
//                                    `accessLifetimeSeconds` from the clock's now; unknown refresh tokens get
//                                    400. The authorization-code grant: a code issued above, used once, whose
//                                    "code_verifier" hashes (S256) to the request's challenge and whose
//                                    client id and redirect address match; it adds a refresh token
//                                    "refresh-code-<n>"
class FakeCloud {
public:
    FakeCloud();
    ~FakeCloud();
    FakeCloud(const FakeCloud&) = delete;
    FakeCloud& operator=(const FakeCloud&) = delete;

    FakeHttpServer& server() { return server_; }
    QString base() const { return server_.base(); }
    QString issuer() const { return server_.base() + QStringLiteral("/oauth"); }
    QString tokenUrl() const { return issuer() + QStringLiteral("/token"); }

    // The next `times` requests to `path` are refused with this status and body.
    void refuseNext(const QString& path, int status, const QJsonObject& body = {}, int times = 1);

    // The requests that came to a path, their JSON bodies and bearer tokens.
    QList<FakeHttpServer::Request> requests(const QString& path) const { return server_.requests(path); }
    QJsonObject lastBody(const QString& path) const { return server_.last(path).json(); }
    int count(const QString& path) const { return server_.count(path); }

    // The browser's part of a sign-in: loads the sign-in page (this server's authorization page) and returns
    // where it sends the user back to; an empty address when no answer came within ten seconds.
    static QUrl browse(const QUrl& page);
    // A token in the form of a JSON Web Token (unsigned) carrying `claims`.
    static QString makeJwt(const QJsonObject& claims);
    // An access token with `claims` and an "exp" `seconds` after the shared clock's now.
    static QString accessToken(QJsonObject claims, qint64 seconds);

    // Service state.
    QJsonObject bootstrap;  // {} by default
    int bootstrapStatus = 200;
    std::optional<QByteArray> bootstrapBody;
    QString mood = QStringLiteral("calm");
    QJsonObject needs{{"belly", 80}, {"energy", 70}, {"affinity", 60}, {"bond", 20}};
    QJsonObject quota{{"conversationsRemaining", 9}, {"interactionsRemaining", 6}};
    QStringList chatPieces{QStringLiteral("你"), QStringLiteral("好")};
    QJsonObject chatQuota{{"conversationsRemaining", 8}, {"interactionsRemaining", 6}};
    std::optional<FakeHttpServer::Reply> chatReply;
    QJsonArray history;
    QJsonObject entitlements{{"allowed", true},
                             {"entitlements", QJsonObject{{"chat", QJsonObject{{"status", "granted"}}},
                                                          {"image_gen", QJsonObject{{"status", "none"}}}}}};
    // With this on, requests other than sync without a session token that sync issued get
    // 404 {"error":"session not found, call /sync first"}.
    bool requireSession = false;
    QStringList sessions;  // session tokens issued so far

    // The generation relay's answers, each sent with status 200 (refuseNext() or server() for others).
    QJsonObject i2vAnswer;      // a "videoUrl" on this server
    QJsonObject stylizeAnswer;  // an "imageDataUrl" of the bytes "PNG-BYTES"
    QJsonObject judgeAnswer;    // a passing "verdict" with identity 5
    QJsonObject stylesAnswer;   // a "subject" and two "options"
    QJsonObject voiceAnswer;    // "voiceId", "styleInstruction" and "reason"
    QJsonObject poseAnswer;     // an "imageUrl" holding a 4 x 4 PNG as a data URL, "needsMatting" false
    QJsonObject packAnswer;     // /api/pet/pack: a "pack" with only an "id"
    // The PNG of the default pose answer.
    static QByteArray tinyPng();

    // Sign-in server state.
    QSet<QString> refreshTokens{QStringLiteral("refresh-1")};
    QJsonObject accessClaims{{"sub", "user-1"}, {"email", "a@example.com"}, {"ol_access", "granted"}};
    qint64 accessLifetimeSeconds = 3600;
    QString rotatedRefreshToken;  // sent as the new "refresh_token" when not empty
    std::optional<QPair<QString, QString>>
        authorizeError;  // "error" and "error_description" for the callback
    // The codes the authorization page issued and not yet exchanged: code -> {challenge, client id,
    // redirect}.
    struct Grant {
        QString challenge;
        QString clientId;
        QString redirectUri;
    };
    QHash<QString, Grant> codes;

private:
    struct Refusal {
        int status;
        QJsonObject body;
        int times;
    };
    using Reply = FakeHttpServer::Reply;
    void serve(const QByteArray& method, const QString& path,
               std::function<Reply(const FakeHttpServer::Request&)> f);
    QJsonObject stateObject() const { return QJsonObject{{"mood", mood}, {"needs", needs}}; }

    FakeHttpServer server_;
    QHash<QString, Refusal> refusals_;
    QByteArray oldApiUrl_;
    bool hadApiUrl_ = false;
};

}  // namespace orvik::test
