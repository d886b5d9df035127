#pragma once

#include <QCoroTask>
#include <QObject>

#include "cloud/ChatError.h"
#include "core/CancelToken.h"
#include "core/Result.h"

namespace orvik {

// How a cloud turn of the signed-in account went with its sign-in: untouched, given up because the forced
// token refresh gave no token, or answered by the one attempt after the refresh.
enum class Renewal { none, refreshFailed, retried };

template <typename T>
struct RenewedResult {
    Result<T> result;
    Renewal renewal = Renewal::none;
};

// Whether the cloud refused the turn because the sign-in is no longer valid.
inline bool refusesSignIn(const Error& error) {
    return error.is(ErrorSource::chat, ChatError::Kind::invalidSession) ||
           error.is(ErrorSource::chat, ChatError::Kind::loginRequired);
}

// The refresh-and-retry policy of the account's cloud turns, the chat's and the studio guide's alike: a
// turn the cloud refuses for its sign-in forces one token refresh and, when that gave a token, runs once
// more after `beforeRetry`. The first answer stands when `owner` went away meanwhile.
// `auth` is the account session (AuthSession).
template <typename T, typename Auth, typename Attempt, typename BeforeRetry>
QCoro::Task<RenewedResult<T>> withSessionRenewal(const QObject* owner, Auth& auth, Attempt attempt,
                                                 BeforeRetry beforeRetry) {
    const ResumeCheck check(owner);
    Result<T> first = co_await attempt();
    if (check.stopped() || first || !refusesSignIn(first.error())) {
        co_return RenewedResult<T>{std::move(first), Renewal::none};
    }
    const bool refreshed = co_await auth.ensureFreshAccessToken(true);
    if (check.stopped()) {
        co_return RenewedResult<T>{std::move(first), Renewal::none};
    }
    if (!refreshed) {
        co_return RenewedResult<T>{std::move(first), Renewal::refreshFailed};
    }
    beforeRetry();
    Result<T> again = co_await attempt();
    co_return RenewedResult<T>{std::move(again), Renewal::retried};
}

}  // namespace orvik
