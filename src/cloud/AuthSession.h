#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "cloud/ChatError.h"
#include "cloud/CloudConfig.h"
#include "core/Result.h"

namespace orvik {

// The user's account with the maker's cloud, held as OAuth tokens in the keychain (service
// "ai.orviklabs.orvikpal.auth"; accounts "access_token", "refresh_token", "id_token"). The account fields are
// always derived from the stored access token's claims; the access token is kept fresh through the
// refresh-token grant, one refresh at a time. Main thread only. Every field signal fires on every assignment.
class AuthSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)
    Q_PROPERTY(QString olAccess READ olAccess NOTIFY olAccessChanged)

public:
    // The token endpoint refused the refresh with this 4xx status.
    struct RefreshRejected {
        int status = 0;
    };

    // Reads the stored tokens once. Refreshes go to the token endpoint of `config`'s bootstrap (the built-in
    // one without a config); the config must outlive the session.
    explicit AuthSession(const CloudConfig* config = nullptr, QObject* parent = nullptr);
    ~AuthSession() override;

    bool isLoggedIn() const { return isLoggedIn_; }
    std::optional<QString> displayName() const { return displayName_; }  // "name", else "email", else "sub"
    std::optional<QString> email() const { return email_; }
    std::optional<QString> sub() const { return sub_; }  // the account's subject id
    QString olAccess() const { return olAccess_; }       // "ol_access" lower-cased; "none" without it
    std::optional<QString> lastError() const { return lastError_; }  // the last failed sign-in's text
    // Product access: "granted" or "staff".
    bool hasProductAccess() const;

    // Re-derives the account fields from the stored tokens.
    void refreshFromKeychain();
    // True when a usable access token is stored afterwards (the caller then reads it from the keychain).
    // Refreshes when the token has 120 s or less left, or always when `force` is true and a refresh token is
    // stored. Concurrent callers share one refresh. Never fails.
    QCoro::Task<bool> ensureFreshAccessToken(bool force = false);
    // Deletes the tokens and clears the account fields.
    void logout();
    // Written by the sign-in flow.
    void setLastError(std::optional<QString> text);

    // Signs in through the system browser: authorization code with PKCE (S256) and a state value, the browser
    // coming back through the "orvikpal" scheme. Returns when the sign-in has succeeded or failed; a failure
    // only sets lastError. Never fails.
    QCoro::Task<> login(BootstrapAuthConfig cfg);
    // An address opened through the app's scheme (the URL hand-over passes every one); true when it was taken
    // as the callback of a sign-in.
    bool handleOpenURL(const QUrl& url);
    // The user gave up on the browser step (the desktop cannot tell us that the browser tab was closed): the
    // waiting sign-in ends with "已取消登录". Nothing happens when no browser step waits.
    void cancelLogin();
    // A browser step is waiting for its callback.
    bool awaitingCallback() const { return bool(pendingURLResume_); }

    static constexpr QLatin1String callbackScheme{"orvikpal"};

    // The payload claims of a JSON Web Token; none when it has no readable payload object.
    static std::optional<QJsonObject> decodeClaims(const QString& token);
    // The "exp" claim (seconds since 1970, fractions kept); none when unknown.
    static std::optional<double> expiry(const QString& token);

signals:
    void isLoggedInChanged();
    void displayNameChanged();
    void emailChanged();
    void subChanged();
    void olAccessChanged();
    void lastErrorChanged();

private:
    // A token answer is a few hundred bytes; anything near this is not one.
    static constexpr qint64 kTokenAnswerBytes = 1 << 20;
    struct Flight;
    struct Outcome;
    struct WebAuthWait;
    using WebAuthResult = Result<QUrl>;

    void clearPending();
    void dropPendingResume();
    QCoro::Task<WebAuthResult> startWebAuth(QUrl address);
    QCoro::Task<Result<void>> finishLogin(QUrl callback);
    QCoro::Task<> finishLoginDetached(QUrl callback);
    static QCoro::Task<Result<void>> exchangeCode(QString code, QString verifier, BootstrapAuthConfig cfg);
    static std::optional<QUrl> authorizationAddress(const BootstrapAuthConfig& cfg, const QString& state,
                                                    const QString& challenge);
    static QString randomURLSafe(int byteCount);
    static QString s256Challenge(const QString& verifier);

    static QCoro::Task<bool> performRefresh(QPointer<AuthSession> self, QString refreshToken,
                                            std::optional<QString> fallbackAccess);
    static QCoro::Task<Outcome> exchangeRefresh(QString refreshToken, BootstrapAuthConfig config);
    static double nowSeconds();

    void setLoggedIn(bool v);
    void setDisplayName(std::optional<QString> v);
    void setEmail(std::optional<QString> v);
    void setSub(std::optional<QString> v);
    void setOlAccess(QString v);

    const CloudConfig* config_ = nullptr;
    bool isLoggedIn_ = false;
    std::optional<QString> displayName_;
    std::optional<QString> email_;
    std::optional<QString> sub_;
    QString olAccess_ = QStringLiteral("none");
    std::optional<QString> lastError_;
    std::shared_ptr<Flight> refreshInFlight_;

    // The running sign-in; all absent while none runs.
    std::optional<QString> pendingVerifier_;
    std::optional<QString> pendingState_;
    std::optional<BootstrapAuthConfig> pendingCfg_;
    std::function<void(WebAuthResult)> pendingURLResume_;  // acts at most once
    quint64 resumeId_ = 0;                                 // which hook pendingURLResume_ holds
};

}  // namespace orvik
