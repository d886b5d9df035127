#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace orvik {

// Where a cloud client takes the account's access token from when a request starts: the account session,
// which holds the tokens as the keychain last gave them (read off the main thread, once per change) and
// keeps them fresh. A client never reads the keychain itself, and nobody pushes a token into a client. The
// source must outlive the clients it is handed to and their requests.
class AccessTokenSource {
public:
    virtual ~AccessTokenSource() = default;
    // The access token to send now; none when signed out. Main thread; the keychain is not read on it.
    virtual QCoro::Task<std::optional<QString>> accessToken() = 0;
};

}  // namespace orvik
