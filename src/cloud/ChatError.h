#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "core/Result.h"

namespace orvik {

// The cloud service's refusals, told apart by HTTP status and the "error" text of the answer's body.
class ChatError {
public:
    enum class Kind {
        entitlementRequired,  // carries the text to show
        accountBanned,        // carries the text to show
        quotaExceeded,
        invalidSession,
        syncRequired,
        rateLimited,
        unavailable,
        loginRequired,
    };

    ChatError(Kind kind = Kind::unavailable, QString text = {}) : kind_(kind), text_(std::move(text)) {}

    static ChatError entitlementRequired(QString text) {
        return {Kind::entitlementRequired, std::move(text)};
    }
    static ChatError accountBanned(QString text) { return {Kind::accountBanned, std::move(text)}; }

    // Maps an answer's status and body bytes to a refusal.
    static ChatError from(int status, const QByteArray& data);
    // The refusal an error carries; none for an error of another source.
    static std::optional<ChatError> of(const Error& error);

    // The refusal as an error of ErrorSource::chat: the kind as its code, the carried text as its message.
    Error toError() const { return Error{ErrorSource::chat, int(kind_), text_}; }

    Kind kind() const { return kind_; }
    // The text of EntitlementRequired and AccountBanned; empty for the other kinds.
    const QString& text() const { return text_; }
    // The session cases: the session token is dropped when one of these answers a request.
    bool dropsSession() const { return kind_ == Kind::invalidSession || kind_ == Kind::syncRequired; }

    bool operator==(const ChatError&) const = default;

private:
    Kind kind_;
    QString text_;
};

}  // namespace orvik
