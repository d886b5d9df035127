/*
 * Plays the cloud API and its sign-in server on one local HTTP server, keeping sessions, codes and
 * refresh tokens in public fields. The constructor registers the endpoints; their handlers read
 * the fields at request time, so a test can change an answer between two calls. Most routes go
 * through serve(), which applies queued refusals and then the session check before the endpoint's
 * own handler. A sign-in runs from the authorization page, which stores a grant under a code, to
 * the token endpoint, which consumes that code.
 */
#include "FakeCloud.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QImage>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include "platform/Clock.h"
#include "support/Hang.h"

namespace orvik::test {

namespace {

// The URL-safe alphabet without "=" padding, as both JSON Web Tokens and PKCE challenges need it.
QByteArray base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

}  // namespace

// Whether the variable was set is kept apart from its value, because qgetenv() gives an empty
// array both for an unset variable and for one set to nothing.
FakeCloud::FakeCloud() : hadApiUrl_(qEnvironmentVariableIsSet("ORVIKPAL_API_URL")) {
    oldApiUrl_ = qgetenv("ORVIKPAL_API_URL");
    qputenv("ORVIKPAL_API_URL", base().toUtf8());

    serve("GET", "/api/bootstrap", [this](const auto&) {
        // A raw body goes out unchanged, even when it is not JSON, and is still labelled
        // application/json, so a test can send a broken answer.
        return Reply::bytes(bootstrapStatus,
                            bootstrapBody.value_or(QJsonDocument(bootstrap).toJson(QJsonDocument::Compact)),
                            "application/json");
    });
    serve("POST", "/api/sync", [this](const auto&) {
        // The first call yields "s-1", the second "s-2". Earlier tokens stay in the list and
        // remain valid for the session check.
        sessions << QStringLiteral("s-%1").arg(sessions.size() + 1);
        return Reply::json({{"token", sessions.last()}, {"state", stateObject()}, {"quota", quota}});
    });
    serve("POST", "/api/interaction", [this](const auto&) {
        return Reply::json({{"state", stateObject()}, {"quota", quota}});
    });
    serve("POST", "/api/pet/line", [](const auto& r) {
        return Reply::json({{"line", QStringLiteral("line for %1").arg(r.json().value("kind").toString())}});
    });
    serve("POST", "/api/pet/guide", [](const auto&) { return Reply::json({{"reply", "告诉我它的名字吧"}}); });
    // The clip's address needs the running server's base, which a default member value could not
    // use: server_ is declared after these fields and is constructed later.
    i2vAnswer = {{"videoUrl", base() + "/media/clip.mp4"}};
    stylizeAnswer = {
        {"imageDataUrl", QString::fromLatin1("data:image/png;base64," + QByteArray("PNG-BYTES").toBase64())}};
    judgeAnswer = {
        {"verdict", QJsonObject{{"pass", true}, {"identity", 5}, {"issues", QJsonArray{}}, {"fix", ""}}}};
    stylesAnswer = {{"subject", "一只橘猫"},
                    {"options", QJsonArray{QJsonObject{{"name", "水彩"},
                                                       {"blurb", "柔和的水彩"},
                                                       {"prompt", "watercolor pet"},
                                                       {"mattingScore", 4}},
                                           QJsonObject{{"name", "像素"}, {"prompt", "pixel art pet"}}}}};
    voiceAnswer = {{"voiceId", "Dylan"}, {"styleInstruction", "轻快地说"}, {"reason", "活泼"}};
    poseAnswer = {{"imageUrl", QString::fromLatin1("data:image/png;base64," + tinyPng().toBase64())},
                  {"needsMatting", false}};
    serve("POST", "/api/pet/i2v", [this](const auto&) { return Reply::json(i2vAnswer); });
    serve("POST", "/api/pet/stylize", [this](const auto&) { return Reply::json(stylizeAnswer); });
    serve("POST", "/api/pet/judge", [this](const auto&) { return Reply::json(judgeAnswer); });
    serve("POST", "/api/pet/styles", [this](const auto&) { return Reply::json(stylesAnswer); });
    serve("POST", "/api/pet/voice", [this](const auto&) { return Reply::json(voiceAnswer); });
    serve("POST", "/api/pet/pose", [this](const auto&) { return Reply::json(poseAnswer); });
    packAnswer = {{"pack", QJsonObject{{"id", "custom-1"}}}};
    serve("POST", "/api/pet/pack", [this](const auto&) { return Reply::json(packAnswer); });
    serve("POST", "/api/pet/cloud/put", [](const auto&) { return Reply::json({{"ok", true}}); });
    serve("POST", "/api/signal", [](const auto&) {
        return Reply::json({{"events", QJsonArray{}}, {"notify", false}});
    });
    serve("POST", "/api/entitlements", [this](const auto&) { return Reply::json(entitlements); });
    serve("POST", "/api/entitlements/request", [](const auto& r) {
        return Reply::json({{"requested", r.json().value("capability").toString()}, {"status", "pending"}});
    });
    serve("POST", "/api/chat/history", [this](const auto&) { return Reply::json({{"messages", history}}); });
    serve("POST", "/api/chat", [this](const auto&) {
        // A scripted reply replaces the stream completely, including the closing events.
        if (chatReply) {
            return *chatReply;
        }
        // With the default pieces the stream has four events: two tokens, the object with "done"
        // and the quota, and the plain text [DONE], which is not JSON.
        QList<QByteArray> events;
        for (const QString& piece : chatPieces) {
            events << QJsonDocument(QJsonObject{{"token", piece}}).toJson(QJsonDocument::Compact);
        }
        events << QJsonDocument(QJsonObject{{"done", true}, {"quota", chatQuota}})
                      .toJson(QJsonDocument::Compact);
        events << "[DONE]";
        return Reply::sse(events);
    });
    // Registered on the server directly and not through serve(), so refuseNext() has no effect
    // here; authorizeError is the field that makes a sign-in fail.
    server_.onHandler("GET", "/oauth/authorize", [this](const FakeHttpServer::Request& r) {
        const QUrlQuery& q = r.query;
        const QString redirect = q.queryItemValue("redirect_uri", QUrl::FullyDecoded);
        // An S256 challenge is a SHA-256 digest of 32 bytes, which is 43 characters in unpadded
        // base64url; any other length is rejected.
        if (q.queryItemValue("response_type") != QLatin1String("code") ||
            q.queryItemValue("code_challenge_method") != QLatin1String("S256") ||
            q.queryItemValue("code_challenge").size() != 43 || redirect.isEmpty()) {
            return Reply::json(400, {{"error", "invalid_request"}});
        }
        QUrl back(redirect);
        QUrlQuery answer;
        if (authorizeError) {
            answer.addQueryItem("error", authorizeError->first);
            answer.addQueryItem("error_description", authorizeError->second);
        } else {
            const QString code = QStringLiteral("code-%1").arg(codes.size() + 1);
            // The challenge, client id and redirect address are kept with the code so that the
            // token endpoint can compare them with what the exchange sends.
            codes.insert(code, Grant{q.queryItemValue("code_challenge"),
                                     q.queryItemValue("client_id", QUrl::FullyDecoded), redirect});
            answer.addQueryItem("code", code);
        }
        // The state goes back unchanged on success and on error alike, so the client can match the
        // callback to its request.
        answer.addQueryItem("state", q.queryItemValue("state", QUrl::FullyDecoded));
        back.setQuery(answer);
        return Reply::bytes(302, {}).header("Location", back.toEncoded());
    });
    serve("POST", "/oauth/token", [this](const auto& r) {
        const QJsonObject grant = r.json();
        if (grant.value("grant_type").toString() == QLatin1String("authorization_code")) {
            const QString code = grant.value("code").toString();
            const auto issued = codes.find(code);
            if (issued == codes.end()) {
                return Reply::json(400, {{"error", "invalid_grant"}});
            }
            // Copied first, because erasing the entry invalidates the iterator. The erase comes
            // before the checks, so an exchange with a wrong verifier uses up the code too.
            const Grant g = *issued;
            codes.erase(issued);  // a code is good for one exchange
            const QByteArray verifier = grant.value("code_verifier").toString().toUtf8();
            const QByteArray challenge =
                base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
            if (QString::fromLatin1(challenge) != g.challenge ||
                grant.value("client_id").toString() != g.clientId ||
                grant.value("redirect_uri").toString() != g.redirectUri) {
                return Reply::json(400, {{"error", "invalid_grant"}});
            }
            // The number follows the size of the whole set: with the default "refresh-1" already
            // in it, the first exchange gives "refresh-code-2".
            const QString refresh = QStringLiteral("refresh-code-%1").arg(refreshTokens.size() + 1);
            refreshTokens.insert(refresh);
            return Reply::json({{"access_token", accessToken(accessClaims, accessLifetimeSeconds)},
                                {"refresh_token", refresh},
                                {"id_token", makeJwt(accessClaims)},
                                {"token_type", "Bearer"}});
        }
        // Any other grant type also ends up here and gets the same 400 as an unknown refresh
        // token.
        const QString refresh = grant.value("refresh_token").toString();
        if (grant.value("grant_type").toString() != QLatin1String("refresh_token") ||
            !refreshTokens.contains(refresh)) {
            return Reply::json(400, {{"error", "invalid_grant"}});
        }
        QJsonObject answer{{"access_token", accessToken(accessClaims, accessLifetimeSeconds)},
                           {"id_token", makeJwt(accessClaims)},
                           {"token_type", "Bearer"}};
        if (!rotatedRefreshToken.isEmpty()) {
            // The new token is accepted from now on, and the one just used stays in the set, so
            // the client can still refresh with it.
            refreshTokens.insert(rotatedRefreshToken);
            answer.insert("refresh_token", rotatedRefreshToken);
        }
        return Reply::json(answer);
    });
}

// Restores the environment as it was, removing the variable if it had not been set, so later tests
// do not reach for this server.
FakeCloud::~FakeCloud() {
    if (hadApiUrl_) {
        qputenv("ORVIKPAL_API_URL", oldApiUrl_);
    } else {
        qunsetenv("ORVIKPAL_API_URL");
    }
}

void FakeCloud::serve(const QByteArray& method, const QString& path,
                      std::function<Reply(const FakeHttpServer::Request&)> answer) {
    server_.onHandler(
        method, path, [this, path, answer = std::move(answer)](const FakeHttpServer::Request& r) {
            // Refusals come before the session check and the handler, so a refused call issues no
            // token and uses up no code. The reply is built before the entry is erased, as it
            // reads from that entry.
            if (auto it = refusals_.find(path); it != refusals_.end()) {
                const Reply refusal = Reply::json(it->status, it->body);
                if (--it->times <= 0) {
                    refusals_.erase(it);
                }
                return refusal;
            }
            // Sync hands out the tokens and bootstrap needs none, so both are exempt; paths
            // outside /api/, such as the token endpoint, are not checked either.
            const bool sessionPath = path.startsWith(QLatin1String("/api/")) &&
                                     path != QLatin1String("/api/sync") &&
                                     path != QLatin1String("/api/bootstrap");
            if (requireSession && sessionPath && !sessions.contains(r.json().value("token").toString())) {
                return Reply::json(404, {{"error", "session not found, call /sync first"}});
            }
            return answer(r);
        });
}

void FakeCloud::refuseNext(const QString& path, int status, const QJsonObject& body, int times) {
    // Replaces a refusal still pending for the same path instead of adding to it. A count of 1 or
    // less refuses one call, since the count is lowered after the answer is made.
    refusals_.insert(path, Refusal{status, body, times});
}

QByteArray FakeCloud::tinyPng() {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(QColor(200, 120, 40));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QUrl FakeCloud::browse(const QUrl& page) {
    QNetworkAccessManager nam;
    QNetworkRequest request(page);
    // Following the redirect would load the client's callback address; stopping here leaves the
    // Location header readable.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Declared after the manager so that it is destroyed first; the manager is its parent and
    // would otherwise delete it as well.
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    QDeadlineTimer deadline(kHang);
    while (!reply->isFinished() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    // A finished reply without a Location header, such as the 400 for a bad request, gives an
    // empty address too.
    return reply->isFinished() ? QUrl::fromEncoded(reply->rawHeader("Location")) : QUrl();
}

QString FakeCloud::makeJwt(const QJsonObject& claims) {
    // The signature is a fixed text, so a token is readable by a client that decodes claims but
    // would not pass a signature check.
    const QByteArray header = base64Url(R"({"alg":"none","typ":"JWT"})");
    const QByteArray payload = base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    return QString::fromLatin1(header + '.' + payload + '.' + base64Url("fake-signature"));
}

QString FakeCloud::accessToken(QJsonObject claims, qint64 seconds) {
    // An "exp" already among the claims is overwritten. It counts in seconds: with the clock at
    // 7000 ms and a lifetime of 60, it becomes 67.
    claims.insert("exp", double(Clock::shared().nowMs() / 1000 + seconds));
    return makeJwt(claims);
}

}  // namespace orvik::test
