#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "cloud/AccessTokenSource.h"
#include "cloud/ChatError.h"
#include "cloud/CloudConfig.h"
#include "core/CancelToken.h"
#include "core/Result.h"
#include "platform/Clock.h"

namespace orvik {

class HttpClient;

// The user's account with the maker's cloud, held as OAuth tokens in the keychain (service
// "ai.orviklabs.orvikpal.auth"; accounts "access_token", "refresh_token", "id_token"). The account fields are
// always derived from the stored access token's claims; the access token is kept fresh through the
// refresh-token grant, one refresh at a time. Main thread only. Every field signal fires on every assignment.
//
// The session is the one token source of the cloud clients. It holds the tokens as the keychain last gave
// them and reads the keychain again only when they change (its own sign-in, refresh and sign-out, or
// refreshFromKeychain()); every keychain call runs on the keychain's own thread, so a store that waits for
// its unlock prompt never freezes a window.
class AuthSession : public QObject, public AccessTokenSource {
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)
    Q_PROPERTY(QString olAccess READ olAccess NOTIFY olAccessChanged)

public:
    // The token endpoint refused the refresh with this 4xx status.
    struct RefreshRejected {
        int status = 0;
    };

    // Starts reading the stored tokens (the account fields follow once they are read). Refreshes go to the
    // token endpoint of `config`'s bootstrap (the built-in one without a config), over `http`; both must
    // outlive the session.
    explicit AuthSession(HttpClient& http, const CloudConfig* config = nullptr, QObject* parent = nullptr);
    ~AuthSession() override;

    bool isLoggedIn() const { return isLoggedIn_; }
    std::optional<QString> displayName() const { return displayName_; }  // "name", else "email", else "sub"
    std::optional<QString> email() const { return email_; }
    std::optional<QString> sub() const { return sub_; }  // the account's subject id
    QString olAccess() const { return olAccess_; }       // "ol_access" lower-cased; "none" without it
    std::optional<QString> lastError() const { return lastError_; }  // the last failed sign-in's text
    // Product access: "granted" or "staff".
    bool hasProductAccess() const;

    // Reads the stored tokens again (someone else may have changed them) and re-derives the account fields.
    QCoro::Task<> refreshFromKeychain();
    // True when a usable access token is held afterwards (accessToken() gives it). Refreshes when the token
    // has 120 s or less left, or always when `force` is true and a refresh token is held. Concurrent callers
    // share one refresh. Never fails.
    QCoro::Task<bool> ensureFreshAccessToken(bool force = false);
    // The access token as held (read once if it never was); none when signed out.
    QCoro::Task<std::optional<QString>> accessToken() override;
    // Forgets the tokens and clears the account fields at once; the keychain items go on its own thread.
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
    // The user gave up on the sign-in (the desktop cannot tell us that the browser tab was closed): it ends
    // at once with "已取消登录", at any step: while the browser step waits, and after the browser came back,
    // while the code is exchanged and its tokens kept (the exchange is broken off, and tokens it kept are
    // dropped). Nothing happens when no sign-in runs. A browser step still waiting after kBrowserWait ends
    // with "登录超时，请重试".
    void cancelLogin();
    // A browser step is waiting for its callback.
    bool awaitingCallback() const { return bool(pendingURLResume_); }
    // A sign-in runs: from login()'s start until its browser step and code exchange have ended. Held here,
    // not by a window, so a settings window opened meanwhile shows it.
    bool loggingIn() const { return pendingVerifier_.has_value(); }

    static constexpr QLatin1String callbackScheme{"orvikpal"};
    static constexpr std::chrono::minutes kBrowserWait{10};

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
    void loggingInChanged();

private:
    // A token answer is a few hundred bytes; anything near this is not one.
    static constexpr qint64 kTokenAnswerBytes = 1 << 20;
    struct Flight;
    struct Outcome;
    struct WebAuthWait;
    struct Tokens {
        std::optional<QString> access;
        std::optional<QString> refresh;
    };
    // What the token endpoint gave for the code.
    struct IssuedTokens {
        QString access;
        std::optional<QString> refresh;
        std::optional<QString> id;
    };
    using WebAuthResult = Result<QUrl>;

    void clearPending();
    void dropPendingResume();
    QCoro::Task<WebAuthResult> startWebAuth(QUrl address);
    QCoro::Task<Result<void>> finishLogin(QUrl callback);
    QCoro::Task<> finishLoginDetached(QUrl callback);
    // Broken off when `run` is cancelled.
    static QCoro::Task<Result<IssuedTokens>> exchangeCode(HttpClient& http, QString code, QString verifier,
                                                          BootstrapAuthConfig cfg, CancelToken run);
    // Forgets the tokens held and kept, and the account fields, as a sign-out does.
    void forgetAccount();
    static std::optional<QUrl> authorizationAddress(const BootstrapAuthConfig& cfg, const QString& state,
                                                    const QString& challenge);
    static QString randomURLSafe(int byteCount);
    static QString s256Challenge(const QString& verifier);

    // Reads the tokens off the main thread and takes them, unless a newer read or a sign-out came first;
    // gives the tokens held afterwards.
    QCoro::Task<Tokens> readTokens();
    void takeTokens(Tokens tokens);
    static QCoro::Task<bool> performRefresh(QPointer<AuthSession> self, QString refreshToken,
                                            std::optional<QString> fallbackAccess);
    static QCoro::Task<Outcome> exchangeRefresh(HttpClient& http, QString refreshToken,
                                                BootstrapAuthConfig config);
    static double nowSeconds();

    void setLoggedIn(bool v);
    void setDisplayName(std::optional<QString> v);
    void setEmail(std::optional<QString> v);
    void setSub(std::optional<QString> v);
    void setOlAccess(QString v);

    HttpClient* http_;
    const CloudConfig* config_ = nullptr;
    bool isLoggedIn_ = false;
    std::optional<QString> displayName_;
    std::optional<QString> email_;
    std::optional<QString> sub_;
    QString olAccess_ = QStringLiteral("none");
    std::optional<QString> lastError_;
    std::shared_ptr<Flight> refreshInFlight_;
    std::optional<Tokens> tokens_;  // none until the first read came back
    quint64 readsStarted_ = 0;
    quint64 readTaken_ = 0;
    quint64 signOuts_ = 0;

    // The running sign-in; all absent while none runs.
    std::optional<QString> pendingVerifier_;
    std::optional<QString> pendingState_;
    std::optional<BootstrapAuthConfig> pendingCfg_;
    std::function<void(WebAuthResult)> pendingURLResume_;  // acts at most once
    quint64 resumeId_ = 0;                                 // which hook pendingURLResume_ holds
    // Cancelled when the running sign-in's code exchange is given up: by the user, or by a newer sign-in.
    CancelToken loginRun_;
    std::unique_ptr<TimerHandle> browserDeadline_;  // gives up the waiting browser step
};

}  // namespace orvik
