/*
 * Keeps an account's tokens in memory in step with the keychain and renews the access token before
 * it runs out. Keychain work is queued on one thread: readTokens fetches the tokens from there,
 * and takeTokens derives the login flag and account fields from them. ensureFreshAccessToken
 * decides whether a refresh is due and lets one run at a time, while performRefresh acts on what
 * exchangeRefresh got from the token server. New tokens reach memory by way of the keychain, saved
 * first and then read back. Counters settle which of several overlapping reads and sign-outs wins,
 * and coroutines recheck a QPointer after waiting before they touch the session again.
 */
#include "cloud/AuthSession.h"

#include <QCoroFuture>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <coroutine>
#include <vector>

#include "core/KeychainSecret.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/Json.h"
#include "platform/SecretBackend.h"

namespace orvik {

namespace {

using namespace std::chrono_literals;

std::optional<QString> stored(QLatin1String account) {
    return KeychainSecret::read(KeychainItems::authService, account);
}

// What a token answer brought, saved on the keychain's thread; none of it is saved when absent.
void saveTokens(QString access, std::optional<QString> refresh, std::optional<QString> id) {
    (void)QtConcurrent::run(&SecretBackend::callThread(), [access, refresh, id] {
        KeychainSecret::save(access, KeychainItems::authService, KeychainItems::accessTokenAccount);
        // Without a new refresh token in the answer, the one already in the keychain stays and
        // serves the next refresh.
        if (refresh) {
            KeychainSecret::save(*refresh, KeychainItems::authService, KeychainItems::refreshTokenAccount);
        }
        if (id) {
            KeychainSecret::save(*id, KeychainItems::authService, KeychainItems::idTokenAccount);
        }
    });
}

}  // namespace

// The refresh that is running now; later callers wait for its result instead of starting their own.
struct AuthSession::Flight {
    // Empty while the refresh runs. It must be set before any waiter is resumed, since
    // await_resume dereferences it.
    std::optional<bool> result;
    std::vector<std::coroutine_handle<>> waiters;

    struct Wait {
        // Shared ownership keeps the flight alive for its waiters after the session has dropped it
        // or is gone itself.
        std::shared_ptr<Flight> flight;
        bool await_ready() const { return flight->result.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) { flight->waiters.push_back(handle); }
        bool await_resume() const { return *flight->result; }
    };
};

// How a token exchange ended: `stored` means the saves were queued, `rejected` is a 4xx answer,
// and `failed` covers everything else and must not cost the user the login.
struct AuthSession::Outcome {
    enum class Kind { stored, rejected, failed };
    Kind kind = Kind::failed;
    // The HTTP status when rejected; a failure has 8 or 9 for an unusable answer, or 0 for a bad
    // address, no answer or broken JSON.
    int status = 0;
    QString message;  // for diagnostics; never holds a token
};

// The first read is started but not awaited, so the session shows no account until the keychain
// answers. A null `config` means the built-in auth settings.
AuthSession::AuthSession(HttpClient& http, const CloudConfig* config, QObject* parent)
    : QObject(parent), http_(&http), config_(config) {
    (void)readTokens();
}

AuthSession::~AuthSession() = default;

bool AuthSession::hasProductAccess() const {
    return olAccess_ == QLatin1String("granted") || olAccess_ == QLatin1String("staff");
}

// Reads the second non-empty part of "header.payload.signature". Fewer than two parts, bad base64
// or a payload that is no JSON object gives none.
std::optional<QJsonObject> AuthSession::decodeClaims(const QString& token) {
    const QStringList parts = token.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.size() < 2) {
        return std::nullopt;
    }
    // The payload uses the URL-safe alphabet without padding, so it is mapped to plain base64 and
    // filled up to a multiple of four: 10 characters get two "=".
    QByteArray payload = parts.at(1).toLatin1().replace('-', '+').replace('_', '/');
    while (payload.size() % 4 != 0) {
        payload.append('=');
    }
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return json::parseObject(*decoded);
}

std::optional<double> AuthSession::expiry(const QString& token) {
    const auto claims = decodeClaims(token);
    return claims ? json::optNum(*claims, QStringLiteral("exp")) : std::nullopt;
}

double AuthSession::nowSeconds() {
    return double(Clock::shared().nowMs()) / 1000.0;
}

QCoro::Task<AuthSession::Tokens> AuthSession::readTokens() {
    const QPointer<AuthSession> self(this);
    // Both numbers are noted before the wait, to tell afterwards whether a newer read or a
    // sign-out overtook this one.
    const quint64 order = ++readsStarted_;
    const quint64 signOuts = signOuts_;
    // The keychain's thread runs its calls in order, so this read sees every save and removal asked before
    // it.
    QFuture<Tokens> reading = QtConcurrent::run(&SecretBackend::callThread(), [] {
        return Tokens{stored(KeychainItems::accessTokenAccount), stored(KeychainItems::refreshTokenAccount)};
    });
    Tokens read = co_await std::move(reading);
    if (!self) {
        co_return read;
    }
    // A sign-out after the read began wins over what it found; so does a read that began later.
    if (signOuts == self->signOuts_ && order > self->readTaken_) {
        // With reads 1 and 2 under way, if 2 is taken first then readTaken_ is 2 and read 1 is
        // dropped. A read dropped because of a sign-out leaves readTaken_ behind readsStarted_, so
        // the next token request reads the keychain again.
        self->readTaken_ = order;
        self->takeTokens(std::move(read));
    }
    // A dropped read returns the tokens now held, not the outdated ones it found.
    co_return self->tokens_.value_or(Tokens{});
}

void AuthSession::takeTokens(Tokens tokens) {
    tokens_ = std::move(tokens);
    const auto& access = tokens_->access;
    // A refresh token alone counts as signed in, because an access token can be obtained with it.
    setLoggedIn(access || tokens_->refresh);
    const auto claims = access ? decodeClaims(*access) : std::nullopt;
    if (claims) {
        setSub(json::optStr(*claims, QStringLiteral("sub")));
        setEmail(json::optStr(*claims, QStringLiteral("email")));
        const auto name = json::optStr(*claims, QStringLiteral("name"));
        // Falls back to the email, then to the subject, so both must be set before this line.
        setDisplayName(name ? name : email_ ? email_ : sub_);
        const auto product = json::optStr(*claims, QStringLiteral("ol_access"));
        // Lower-cased because hasProductAccess compares with lower-case words; a missing claim
        // grants nothing.
        setOlAccess(product ? product->toLower() : QStringLiteral("none"));
    } else if (!isLoggedIn_) {
        setSub(std::nullopt);
        setEmail(std::nullopt);
        setDisplayName(std::nullopt);
        setOlAccess(QStringLiteral("none"));
    }
    // Signed in without readable claims: the account fields keep what they last showed.
}

QCoro::Task<> AuthSession::refreshFromKeychain() {
    co_await readTokens();
}

// Hands out the token without looking at its expiry; ensureFreshAccessToken does that. Equal
// counters mean that the newest read started has been taken.
QCoro::Task<std::optional<QString>> AuthSession::accessToken() {
    if (tokens_ && readsStarted_ == readTaken_) {
        // A copy: co_return of an lvalue would move the held token out (QCoro's return_value takes U&&).
        std::optional<QString> held = tokens_->access;
        co_return held;
    }
    const Tokens held = co_await readTokens();
    co_return held.access;
}

// True when a usable access token should be at hand afterwards. `force` skips the expiry test, yet
// still joins a refresh that is already running.
QCoro::Task<bool> AuthSession::ensureFreshAccessToken(bool force) {
    const QPointer<AuthSession> self(this);
    // The tokens as held, unless a read is under way: then what the keychain holds now.
    Tokens held;
    if (tokens_ && readsStarted_ == readTaken_) {
        held = *tokens_;
    } else {
        held = co_await readTokens();
        if (!self) {
            co_return false;
        }
    }
    const auto& access = held.access;
    const auto& refresh = held.refresh;
    if (!access && !refresh) {
        co_return false;
    }
    if (!force && access) {
        const auto exp = expiry(*access);
        // With exp at 1000, a call at 870 has 130 s left and returns at once, while one at 880 has
        // exactly 120 and refreshes. A token without a readable expiry is refreshed too, if there
        // is a refresh token.
        if (exp && *exp - nowSeconds() > 120) {
            co_return true;
        }
    }
    if (refresh) {
        if (refreshInFlight_) {
            Flight::Wait wait{refreshInFlight_};
            const bool joined = co_await wait;
            co_return joined;
        }
        auto flight = std::make_shared<Flight>();
        // Published before the first wait, so that a call arriving meanwhile finds this flight and
        // does not send the same refresh token a second time.
        refreshInFlight_ = flight;
        const bool ok = co_await performRefresh(self, *refresh, access);
        flight->result = ok;
        // Cleared before the waiters run, so one that asks again starts a new refresh instead of
        // getting this result.
        if (self && self->refreshInFlight_ == flight) {
            self->refreshInFlight_.reset();
        }
        // Runs even when the session is gone, or the waiters would stay suspended for ever. The
        // list is moved out first, so nothing a resumed waiter does can change it during the loop.
        const auto waiters = std::exchange(flight->waiters, {});
        for (const auto waiter : waiters) {
            waiter.resume();
        }
        co_return ok;
    }
    // Only an access token: usable until its own expiry, if it has one.
    const auto exp = expiry(*access);
    if (exp && nowSeconds() > *exp) {
        logout();
        co_return false;
    }
    co_return true;
}

// The arguments are taken by value because the coroutine needs them across its waits, during which
// a sign-out may clear the session's own copies.
QCoro::Task<bool> AuthSession::performRefresh(QPointer<AuthSession> self, QString refreshToken,
                                              std::optional<QString> fallbackAccess) {
    if (!self) {
        co_return false;
    }
    const BootstrapAuthConfig config =
        self->config_ ? self->config_->authInForce() : CloudBootstrap::builtInDefault().auth;
    const Outcome outcome = co_await exchangeRefresh(*self->http_, refreshToken, config);
    if (!self) {
        co_return false;
    }
    switch (outcome.kind) {
        case Outcome::Kind::stored: {
            // The saves were queued before this read, so it finds the new tokens. A sign-out in
            // the meantime leaves none, and the result is false.
            const Tokens held = co_await self->readTokens();
            co_return held.access.has_value();
        }
        case Outcome::Kind::rejected: {
            // The keychain may hold a newer token than the one this refresh began with, so it is
            // read again before anything is deleted.
            const Tokens held = co_await self->readTokens();
            if (!self) {
                co_return false;
            }
            const auto& access = held.access;
            const auto exp = access ? expiry(*access) : std::nullopt;
            // With exp at 1000, a rejection at 930 leaves 70 s and keeps the login; at 945 only 55
            // s are left and the account is signed out.
            if (exp && *exp - nowSeconds() > 60) {
                co_return true;
            }
            self->logout();
            self->setLastError(std::nullopt);
            co_return false;
        }
        case Outcome::Kind::failed:
            break;
    }
    // Network trouble, a server error or an odd answer deletes nothing: the token held at the start stays
    // usable until its own expiry.
    const auto exp = fallbackAccess ? expiry(*fallbackAccess) : std::nullopt;
    // Unlike the case without a refresh token, a token with no readable expiry counts as unusable
    // here.
    co_return exp.has_value() && nowSeconds() < *exp;
}

QCoro::Task<AuthSession::Outcome> AuthSession::exchangeRefresh(HttpClient& http, QString refreshToken,
                                                               BootstrapAuthConfig config) {
    Outcome out;
    const QUrl url(config.tokenUrl);
    if (!url.isValid() || url.isRelative()) {
        out.message = netErrorText(NetError::badAddress);
        co_return out;
    }
    HttpRequest request(url);
    request.timeout = 60s;
    request.totalTimeout = 60s;
    request.maxBodyBytes = kTokenAnswerBytes;
    request.carriesSecret = true;
    const QJsonObject body{
        {"grant_type", "refresh_token"}, {"client_id", config.clientId}, {"refresh_token", refreshToken}};
    const HttpResponse res = co_await http.postJson(request, body);
    if (!res.answered()) {
        out.message = res.errorText;
        co_return out;
    }
    if (res.status >= 200 && res.status <= 299) {
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(res.body, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            out.message = parseError.errorString();
            co_return out;
        }
        // Valid JSON that is no object, such as a list, becomes an empty object and is reported as
        // lacking the access token.
        const QJsonObject o = doc.isObject() ? doc.object() : QJsonObject{};
        const auto access = json::optStr(o, QStringLiteral("access_token"));
        if (!access) {
            out.status = 9;
            out.message = QStringLiteral("refresh 无 access_token");
            co_return out;
        }
        auto refresh = json::optStr(o, QStringLiteral("refresh_token"));
        // An empty text counts as absent, or it would overwrite the refresh token in the keychain.
        if (refresh && refresh->isEmpty()) {
            refresh.reset();
        }
        saveTokens(*access, refresh, json::optStr(o, QStringLiteral("id_token")));
        out.kind = Outcome::Kind::stored;
        co_return out;
    }
    // Any 4xx lets performRefresh sign the user out; other statuses outside 2xx end as `failed`
    // below.
    if (res.status >= 400 && res.status <= 499) {
        out.kind = Outcome::Kind::rejected;
        out.status = res.status;
        co_return out;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(res.body);
    out.status = 8;
    // hasError is meaningful only after the conversion to QString above, which does the decoding.
    out.message = utf8.hasError() ? QStringLiteral("refresh failed") : text;
    co_return out;
}

void AuthSession::logout() {
    forgetAccount();
    setLastError(std::nullopt);
}

// Memory is cleared at once and the keychain later, on its own thread. lastError_ is left alone,
// which is the difference from logout.
void AuthSession::forgetAccount() {
    // Makes a read already under way drop its result, which could otherwise bring the old tokens
    // back.
    ++signOuts_;
    // Set but empty, which means known to be signed out; an unset value would mean not read yet.
    tokens_ = Tokens{};
    (void)QtConcurrent::run(&SecretBackend::callThread(), [] {
        KeychainSecret::remove(KeychainItems::authService, KeychainItems::accessTokenAccount);
        KeychainSecret::remove(KeychainItems::authService, KeychainItems::refreshTokenAccount);
        KeychainSecret::remove(KeychainItems::authService, KeychainItems::idTokenAccount);
    });
    setLoggedIn(false);
    setSub(std::nullopt);
    setEmail(std::nullopt);
    setDisplayName(std::nullopt);
    setOlAccess(QStringLiteral("none"));
}

// Like the setters below, it stores first and then signals, even when the value is unchanged.
void AuthSession::setLastError(std::optional<QString> text) {
    lastError_ = std::move(text);
    emit lastErrorChanged();
}

// takeTokens calls this before it sets the account fields, so a directly connected slot still sees
// their former values.
void AuthSession::setLoggedIn(bool v) {
    isLoggedIn_ = v;
    emit isLoggedInChanged();
}

void AuthSession::setDisplayName(std::optional<QString> v) {
    displayName_ = std::move(v);
    emit displayNameChanged();
}

void AuthSession::setEmail(std::optional<QString> v) {
    email_ = std::move(v);
    emit emailChanged();
}

void AuthSession::setSub(std::optional<QString> v) {
    sub_ = std::move(v);
    emit subChanged();
}

void AuthSession::setOlAccess(QString v) {
    olAccess_ = std::move(v);
    emit olAccessChanged();
}

}  // namespace orvik
