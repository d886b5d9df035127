// The browser sign-in of AuthSession: authorization code with PKCE, the callback through the app's scheme and
// the code exchange.

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>
#include <coroutine>

#include "cloud/AuthSession.h"
#include "core/KeychainSecret.h"
#include "platform/DesktopOpener.h"
#include "platform/HttpClient.h"
#include "platform/Json.h"
#include "platform/SecretBackend.h"

namespace orvik {

namespace {

using namespace std::chrono_literals;

// The browser step's own failures (ErrorSource::browser), apart from the sign-in errors.
constexpr int kCancelledByUser = 1;
constexpr int kSuperseded = 2;  // a newer sign-in took over the browser step
constexpr int kTimedOut = 3;    // the browser step waited kBrowserWait without an answer

Error authError(int code, QString text) {
    return Error{ErrorSource::signIn, code, std::move(text)};
}

QByteArray base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The first item of that name with a value; an item without one ("error" or "error=") counts as absent.
std::optional<QString> queryValue(const QList<QPair<QString, QString>>& items, const QString& name) {
    for (const auto& [key, value] : items) {
        if (key == name) {
            return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        }
    }
    return std::nullopt;
}

}  // namespace

// The waiting browser step: resumed once by the completion hook.
struct AuthSession::WebAuthWait {
    struct State {
        std::optional<WebAuthResult> result;
        std::coroutine_handle<> handle;
    };
    std::shared_ptr<State> state;

    bool await_ready() const { return state->result.has_value(); }
    void await_suspend(std::coroutine_handle<> h) { state->handle = h; }
    WebAuthResult await_resume() const { return *state->result; }
};

QString AuthSession::randomURLSafe(int byteCount) {
    QByteArray bytes(byteCount, Qt::Uninitialized);
    // The operating system's secure source: these values guard the sign-in.
    QRandomGenerator* secure = QRandomGenerator::system();
    for (char& b : bytes) {
        b = char(secure->bounded(256));
    }
    return QString::fromLatin1(base64Url(bytes));
}

QString AuthSession::s256Challenge(const QString& verifier) {
    return QString::fromLatin1(
        base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)));
}

std::optional<QUrl> AuthSession::authorizationAddress(const BootstrapAuthConfig& cfg, const QString& state,
                                                      const QString& challenge) {
    QUrl url(cfg.authorizeUrl, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return std::nullopt;
    }
    // The address comes from the remote configuration and goes to the desktop's opener: only a web page, and
    // plain http only on this machine, where the user types a password.
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("https") &&
        !(scheme == QLatin1String("http") && HttpClient::isLoopbackHost(url.host()))) {
        return std::nullopt;
    }
    const QList<QPair<QString, QString>> items{
        {QStringLiteral("client_id"), cfg.clientId},
        {QStringLiteral("redirect_uri"), cfg.redirectUri},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), cfg.scopes},
        {QStringLiteral("state"), state},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
    };
    QByteArray query;
    for (const auto& [name, value] : items) {
        if (!query.isEmpty()) {
            query += '&';
        }
        // Everything but the unreserved characters is escaped, so "+", "&" or "=" in a value survive any
        // reader.
        query += name.toLatin1() + '=' + QUrl::toPercentEncoding(value);
    }
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

QCoro::Task<> AuthSession::login(BootstrapAuthConfig cfg) {
    const QPointer<AuthSession> self(this);
    setLastError(std::nullopt);
    const QString verifier = randomURLSafe(48);
    const QString challenge = s256Challenge(verifier);
    const QString state = randomURLSafe(24);
    const bool wasLoggingIn = loggingIn();
    // An earlier sign-in past its browser step is given up: this one owns the pending fields now.
    loginRun_.renew();
    pendingVerifier_ = verifier;
    pendingState_ = state;
    pendingCfg_ = cfg;
    if (!wasLoggingIn) {
        emit loggingInChanged();
    }

    const auto address = authorizationAddress(cfg, state, challenge);
    if (!address) {
        setLastError(QStringLiteral("授权地址无效"));
        clearPending();
        co_return;
    }

    const WebAuthResult back = co_await startWebAuth(*address);
    if (!self) {
        co_return;
    }
    Result<void> signedIn = back ? Result<void>() : Result<void>(back.error());
    if (back) {
        const QUrl address2 = back.value();
        signedIn = co_await finishLogin(address2);
        if (!self) {
            co_return;
        }
    }
    if (signedIn) {
        co_return;
    }
    const Error& failure = signedIn.error();
    if (failure.is(ErrorSource::browser, kSuperseded)) {
        // The pending fields and lastError belong to the newer sign-in now.
        co_return;
    }
    if (failure.is(ErrorSource::browser, kCancelledByUser)) {
        setLastError(QStringLiteral("已取消登录"));
    } else {
        setLastError(failure.message);
    }
    clearPending();
}

QCoro::Task<AuthSession::WebAuthResult> AuthSession::startWebAuth(QUrl address) {
    auto wait = std::make_shared<WebAuthWait::State>();
    dropPendingResume();
    const quint64 id = ++resumeId_;
    const QPointer<AuthSession> self(this);
    pendingURLResume_ = [self, wait, id](WebAuthResult result) {
        if (wait->result) {
            return;
        }
        if (self && self->resumeId_ == id) {
            self->pendingURLResume_ = nullptr;
            self->browserDeadline_.reset();
        }
        wait->result = std::move(result);
        if (wait->handle) {
            std::exchange(wait->handle, nullptr).resume();
        }
    };
    if (!DesktopOpener::openUrl(address)) {
        auto hook = std::exchange(pendingURLResume_, nullptr);
        hook(authError(7, QStringLiteral("无法启动登录会话，请重试")));
    } else {
        // A closed browser tab never calls back: a step left waiting this long is one the user gave up on.
        browserDeadline_ = Clock::shared().start(kBrowserWait, false, this, [this, id] {
            if (resumeId_ == id && pendingURLResume_) {
                auto hook = std::exchange(pendingURLResume_, nullptr);
                hook(Error{ErrorSource::browser, kTimedOut, QStringLiteral("登录超时，请重试")});
            }
        });
    }
    WebAuthWait waiter{wait};
    WebAuthResult result = co_await waiter;
    co_return result;
}

bool AuthSession::handleOpenURL(const QUrl& url) {
    if (url.scheme().isEmpty() || url.scheme() != callbackScheme) {
        return false;
    }
    if (pendingURLResume_) {
        auto hook = std::exchange(pendingURLResume_, nullptr);
        hook(url);
        return true;
    }
    if (!pendingVerifier_ || !pendingCfg_) {
        return false;
    }
    finishLoginDetached(url);
    return true;
}

void AuthSession::cancelLogin() {
    if (pendingURLResume_) {
        auto hook = std::exchange(pendingURLResume_, nullptr);
        hook(Error{ErrorSource::browser, kCancelledByUser, QStringLiteral("已取消登录")});
        return;
    }
    if (!loggingIn()) {
        return;
    }
    // Past the browser step: the exchange is broken off where it stands and ends quietly, so the sign-in
    // ends here and now, not when the token endpoint answers or gives up.
    loginRun_.cancel();
    setLastError(QStringLiteral("已取消登录"));
    clearPending();
}

QCoro::Task<> AuthSession::finishLoginDetached(QUrl callback) {
    const QPointer<AuthSession> self(this);
    const Result<void> signedIn = co_await finishLogin(callback);
    if (self && !signedIn && !signedIn.error().is(ErrorSource::browser, kSuperseded)) {
        self->setLastError(signedIn.error().message);
        self->clearPending();
    }
}

QCoro::Task<Result<void>> AuthSession::finishLogin(QUrl callback) {
    const QPointer<AuthSession> self(this);
    const CancelToken run = loginRun_;
    // Once the run is given up, the pending fields and lastError are no longer its own.
    const Error givenUp{ErrorSource::browser, kSuperseded, QStringLiteral("superseded")};
    const QList<QPair<QString, QString>> items = callback.hasQuery()
                                                     ? QUrlQuery(callback).queryItems(QUrl::FullyDecoded)
                                                     : QList<QPair<QString, QString>>{};

    if (const auto error = queryValue(items, QStringLiteral("error"))) {
        const auto description = queryValue(items, QStringLiteral("error_description"));
        clearPending();
        co_return authError(3, description ? *error + QStringLiteral(": ") + *description : *error);
    }
    const auto code = queryValue(items, QStringLiteral("code"));
    const auto state = queryValue(items, QStringLiteral("state"));
    if (!state || !pendingState_ || *state != *pendingState_) {
        clearPending();
        co_return authError(4, QStringLiteral("state 不匹配，请重试登录"));
    }
    if (!code || !pendingVerifier_ || !pendingCfg_) {
        clearPending();
        co_return authError(5, QStringLiteral("未拿到授权码"));
    }

    const QString verifier = *pendingVerifier_;
    const BootstrapAuthConfig cfg = *pendingCfg_;
    const QString codeValue = *code;
    const Result<IssuedTokens> exchanged = co_await exchangeCode(*http_, codeValue, verifier, cfg, run);
    if (!self) {
        co_return Result<void>();
    }
    if (run.isCancelled()) {
        co_return givenUp;
    }
    if (!exchanged) {
        clearPending();
        co_return exchanged.error();
    }
    // On the keychain's thread, which the read that follows waits behind. Nothing is kept for a run given up
    // by then. A named future: GCC 12 mishandles a capturing lambda made inside a co_await expression.
    QFuture<bool> keeping = QtConcurrent::run(&SecretBackend::callThread(), [tokens = exchanged.value(),
                                                                             run] {
        if (run.isCancelled()) {
            return false;
        }
        KeychainSecret::save(tokens.access, KeychainItems::authService, KeychainItems::accessTokenAccount);
        if (tokens.refresh) {
            KeychainSecret::save(*tokens.refresh, KeychainItems::authService,
                                 KeychainItems::refreshTokenAccount);
        }
        if (tokens.id) {
            KeychainSecret::save(*tokens.id, KeychainItems::authService, KeychainItems::idTokenAccount);
        }
        return true;
    });
    const bool kept = co_await std::move(keeping);
    if (!self) {
        co_return Result<void>();
    }
    if (!run.isCancelled()) {
        co_await refreshFromKeychain();
        if (!self) {
            co_return Result<void>();
        }
    }
    if (run.isCancelled()) {
        // Given up while its tokens were kept or read back: the user did not sign in.
        if (kept) {
            forgetAccount();
        }
        co_return givenUp;
    }
    if (isLoggedIn_) {
        setLastError(std::nullopt);
        clearPending();
        co_return Result<void>();
    }
    clearPending();
    co_return authError(6, QStringLiteral("登录完成但未写入 token"));
}

QCoro::Task<Result<AuthSession::IssuedTokens>> AuthSession::exchangeCode(HttpClient& http, QString code,
                                                                         QString verifier,
                                                                         BootstrapAuthConfig cfg,
                                                                         CancelToken run) {
    const QUrl url(cfg.tokenUrl, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        co_return Error{ErrorSource::transport, int(NetError::badAddress),
                        netErrorText(NetError::badAddress)};
    }
    HttpRequest request(url);
    request.timeout = 60s;
    request.totalTimeout = 60s;
    request.maxBodyBytes = kTokenAnswerBytes;
    request.carriesSecret = true;
    request.onCancel = run.hook();
    QJsonObject body;
    body.insert(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    body.insert(QStringLiteral("client_id"), cfg.clientId);
    body.insert(QStringLiteral("code"), code);
    body.insert(QStringLiteral("redirect_uri"), cfg.redirectUri);
    body.insert(QStringLiteral("code_verifier"), verifier);
    const HttpResponse res = co_await http.postJson(request, body);
    if (!res.answered()) {
        co_return Error{ErrorSource::transport, int(res.error), res.errorText};
    }
    if (res.status < 200 || res.status > 299) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(res.body);
        // An empty body would leave the user with an empty message.
        if (utf8.hasError() || text.trimmed().isEmpty()) {
            co_return authError(1, QStringLiteral("token exchange failed (%1)").arg(res.status));
        }
        co_return authError(1, text);
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(res.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        co_return Error{ErrorSource::decoding, int(parseError.error), parseError.errorString()};
    }
    const QJsonObject answer = doc.isObject() ? doc.object() : QJsonObject{};
    const auto access = json::optStr(answer, QStringLiteral("access_token"));
    if (!access) {
        co_return authError(2, QStringLiteral("无 access_token"));
    }
    co_return IssuedTokens{*access, json::optStr(answer, QStringLiteral("refresh_token")),
                           json::optStr(answer, QStringLiteral("id_token"))};
}

void AuthSession::clearPending() {
    const bool wasLoggingIn = loggingIn();
    pendingVerifier_.reset();
    pendingState_.reset();
    pendingCfg_.reset();
    dropPendingResume();
    if (wasLoggingIn) {
        emit loggingInChanged();
    }
}

void AuthSession::dropPendingResume() {
    browserDeadline_.reset();
    if (!pendingURLResume_) {
        return;
    }
    // The browser step that waits on it can never get its callback now. Its sign-in ends quietly on the next
    // turn (the pending fields and lastError are no longer its own) instead of staying suspended for good.
    auto earlier = std::exchange(pendingURLResume_, nullptr);
    QMetaObject::invokeMethod(
        this,
        [earlier] {
            earlier(Error{ErrorSource::browser, kSuperseded, QStringLiteral("superseded")});
        },
        Qt::QueuedConnection);
}

}  // namespace orvik
