/*
 * Translates the cloud service's failed answers into a ChatError and back out of the general
 * Error. from() reads the body once, takes its "error" and "message" texts, and lets the HTTP
 * status choose which error texts count. of() undoes toError().
 */
#include "cloud/ChatError.h"

#include <optional>

#include "platform/Json.h"

namespace orvik {

std::optional<ChatError> ChatError::of(const Error& error) {
    if (!error.is(ErrorSource::chat)) {
        return std::nullopt;
    }
    // The code is cast straight back to Kind, so an Error of ErrorSource::chat must carry a Kind's
    // number, as toError() writes it.
    return ChatError(Kind(error.code), error.message);
}

ChatError ChatError::from(int status, const QByteArray& data) {
    const std::optional<QJsonObject> body = json::parseObject(data);
    const std::optional<QString> error = body ? json::optStr(*body, QStringLiteral("error")) : std::nullopt;
    const std::optional<QString> message =
        body ? json::optStr(*body, QStringLiteral("message")) : std::nullopt;
    const QString e = error.value_or(QString());

    switch (status) {
        case 401:
            // An unreadable body also lands on invalidSession, which drops the session token;
            // loginRequired keeps it.
            return error && e == QLatin1String("login_required") ? ChatError(Kind::loginRequired)
                                                                 : ChatError(Kind::invalidSession);
        case 403:
            if (error &&
                (e == QLatin1String("entitlement_required") || e == QLatin1String("access_denied"))) {
                return entitlementRequired(message.value_or(
                    QStringLiteral("未开通产品准入，请联系管理员在 Auth 控制台添加 Access 规则")));
            }
            if (error && e == QLatin1String("quota_exceeded")) {
                return ChatError(Kind::quotaExceeded);
            }
            if (error && e == QLatin1String("account_banned")) {
                return accountBanned(message.value_or(QStringLiteral("账号已被停用，请联系 OrvikLabs 支持")));
            }
            if (error && e == QLatin1String("invalid token")) {
                return ChatError(Kind::invalidSession);
            }
            return ChatError(Kind::unavailable);
        case 404:
            // Matched as a part of the text, so "please call /sync first" gives syncRequired;
            // other 404 answers are unavailable.
            return error && e.contains(QLatin1String("call /sync")) ? ChatError(Kind::syncRequired)
                                                                    : ChatError(Kind::unavailable);
        case 429:
            return ChatError(Kind::rateLimited);
        default:
            return ChatError(Kind::unavailable);
    }
}

}  // namespace orvik
