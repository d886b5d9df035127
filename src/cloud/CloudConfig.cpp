/*
 * Turns the service's bootstrap JSON into a CloudBootstrap and decides which one is in force.
 * refresh() fetches it and, when parse() accepts the answer, holds the result and stores the raw
 * bytes; otherwise it falls back to the stored bytes, then to the built-in values. Stored bytes go
 * through the same parse() as a fresh answer, so both get the same fallbacks. PetBackdropConfig
 * works from the stored bytes alone and needs no CloudConfig object.
 */
#include "cloud/CloudConfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <cmath>

#include "core/SettingKeys.h"
#include "platform/Env.h"
#include "platform/HttpClient.h"
#include "platform/Json.h"

namespace orvik {

namespace {

using namespace std::chrono_literals;

// A JSON boolean; the numbers 0 and 1 count as false and true.
bool flag(const QJsonObject& o, const QString& key, bool fallback) {
    const QJsonValue v = o.value(key);
    if (v.isBool()) {
        return v.toBool();
    }
    // Other numbers, such as 2, and texts such as "true" give the fallback.
    if (v.isDouble() && (v.toDouble() == 0 || v.toDouble() == 1)) {
        return v.toDouble() == 1;
    }
    return fallback;
}

// A number outside int's range gives the fallback instead of being cut down: 3000000000 is above
// INT_MAX, so freeConversations would become 10.
int whole(const QJsonObject& o, const QString& key, int fallback) {
    const auto v = json::optInt64(o, key);
    return v && *v >= INT_MIN && *v <= INT_MAX ? int(*v) : fallback;
}

// An array whose elements are all texts; otherwise the fallback.
QStringList texts(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (!v.isArray()) {
        return {};
    }
    QStringList out;
    for (const QJsonValue& e : v.toArray()) {
        // One element of another type discards the whole list: ["a", 1] gives an empty list, not
        // ["a"].
        if (!e.isString()) {
            return {};
        }
        out << e.toString();
    }
    return out;
}

// The issuer is read first because both endpoint addresses are built from it when they are absent:
// an answer that names only an issuer moves authorizeUrl and tokenUrl along with it. An empty
// object gives the complete default configuration, which builtInDefault() relies on.
BootstrapAuthConfig authFrom(const QJsonObject& a) {
    BootstrapAuthConfig c;
    c.issuer = json::str(a, QStringLiteral("issuer"), BootstrapAuthConfig::defaultIssuer());
    c.clientId = json::str(a, QStringLiteral("clientId"), QStringLiteral("orvikpal"));
    c.redirectUri = json::str(a, QStringLiteral("redirectUri"), BootstrapAuthConfig::defaultRedirectUri());
    c.scopes = json::str(a, QStringLiteral("scopes"), QStringLiteral("openid profile email offline_access"));
    c.authorizeUrl = json::str(a, QStringLiteral("authorizeUrl"), c.issuer + QStringLiteral("/authorize"));
    c.tokenUrl = json::str(a, QStringLiteral("tokenUrl"), c.issuer + QStringLiteral("/token"));
    return c;
}

QString trimSlashes(QString s) {
    while (s.startsWith(QLatin1Char('/'))) {
        s.remove(0, 1);
    }
    while (s.endsWith(QLatin1Char('/'))) {
        s.chop(1);
    }
    return s;
}

}  // namespace

QString BootstrapAuthConfig::defaultIssuer() {
    return QStringLiteral("https://auth.orviklabs.ai");
}

QString BootstrapAuthConfig::defaultRedirectUri() {
    return QStringLiteral("https://orviklabs.ai/auth/callback");
}

CloudBootstrap CloudBootstrap::builtInDefault() {
    CloudBootstrap b;
    // Differs from parse(), which gives 1 when the answer has no version.
    b.version = 0;
    b.defaultProvider = QStringLiteral("deepseek");
    b.minAppVersion = QStringLiteral("0.2.0");
    b.auth = authFrom(QJsonObject{});
    return b;
}

// Before the first refresh() has finished, current_ is empty and the built-in sign-in settings
// apply.
BootstrapAuthConfig CloudConfig::authInForce() const {
    return current_ ? current_->auth : CloudBootstrap::builtInDefault().auth;
}

// Gives none only when the bytes hold no readable JSON object. A missing field never rejects the
// answer; it takes its fallback here.
std::optional<CloudBootstrap> CloudConfig::parse(const QByteArray& bytes) {
    const std::optional<QJsonObject> body = json::parseObject(bytes);
    if (!body) {
        return std::nullopt;
    }
    const QJsonObject models = json::obj(*body, QStringLiteral("models"));
    const QJsonObject features = json::obj(*body, QStringLiteral("features"));
    const QJsonObject quotas = json::obj(*body, QStringLiteral("quotas"));

    CloudBootstrap b;
    b.auth = authFrom(json::obj(*body, QStringLiteral("auth")));
    b.petBackdropPhrase = json::optStr(*body, QStringLiteral("petBackdropPhrase"));
    b.version = whole(*body, QStringLiteral("version"), 1);
    b.defaultProvider = json::str(models, QStringLiteral("defaultProvider"), QStringLiteral("deepseek"));
    // The two requirements fall back to true, so an answer that leaves them out still asks for
    // login and entitlement; among the feature flags only cloudImageGen falls back to false.
    b.requireLoginForChat = flag(features, QStringLiteral("requireLoginForChat"), true);
    b.requireEntitlementForChat = flag(features, QStringLiteral("requireEntitlementForChat"), true);
    b.cloudImageGen = flag(features, QStringLiteral("cloudImageGen"), false);
    b.cloudChatHistory = flag(features, QStringLiteral("cloudChatHistory"), true);
    b.cloudPetSync = flag(features, QStringLiteral("cloudPetSync"), true);
    b.accountLogin = flag(features, QStringLiteral("accountLogin"), true);
    b.minAppVersion = json::str(*body, QStringLiteral("minAppVersion"), QStringLiteral("0.2.0"));
    b.notices = texts(*body, QStringLiteral("notices"));
    b.freeConversations = whole(quotas, QStringLiteral("freeConversations"), 10);
    b.freeInteractions = whole(quotas, QStringLiteral("freeInteractions"), 6);
    b.freePetGens = whole(quotas, QStringLiteral("freePetGens"), 2);
    return b;
}

std::optional<CloudBootstrap> CloudConfig::loadCache() {
    const std::optional<QByteArray> cached = SettingKeys::bootstrapCache.stored();
    return cached ? parse(*cached) : std::nullopt;
}

QCoro::Task<> CloudConfig::refresh(QString base, HttpClient& http) {
    // Taken before the request because this object may be destroyed while the coroutine waits;
    // after the co_await, no member may be touched until it has been checked.
    const std::weak_ptr<const bool> alive = life_;
    // Trimming avoids a double slash before the path. An empty base, or one of slashes only,
    // leaves "/api/bootstrap", which is relative, so no request is sent and the stored or built-in
    // settings are used.
    const QUrl url(trimSlashes(base) + QStringLiteral("/api/bootstrap"));
    if (url.isValid() && !url.isRelative()) {
        HttpRequest request(url);
        request.totalTimeout = 30s;
        request.maxBodyBytes = 1 << 20;  // a few settings
        const HttpResponse res = co_await http.send(request);
        if (alive.expired()) {
            co_return;
        }
        if (res.isSuccess()) {
            if (std::optional<CloudBootstrap> parsed = parse(res.body)) {
                current_ = std::move(parsed);
                // Written only after parse() has accepted the bytes, so an unreadable answer with
                // a success status leaves the earlier cache in place.
                SettingKeys::bootstrapCache.write(res.body);
                co_return;
            }
        }
    }
    // Reached on a bad address, a failed request or an unreadable answer. current_ is replaced
    // here too, so it holds a value after every refresh that runs to its end.
    std::optional<CloudBootstrap> cached = loadCache();
    current_ = cached ? std::move(*cached) : CloudBootstrap::builtInDefault();
}

namespace PetBackdropConfig {

// The environment variable wins over the server's phrase, in any letter case; a value other than
// black or green is ignored and the phrase decides. Without a phrase the answer is green, while a
// phrase lacking "绿" gives false.
bool isGreen(const std::optional<QString>& serverPhrase) {
    if (const auto forced = Env::value("ORVIK_PET_BACKDROP")) {
        const QString v = forced->toLower();
        if (v == QLatin1String("black")) {
            return false;
        }
        if (v == QLatin1String("green")) {
            return true;
        }
    }
    return !serverPhrase || serverPhrase->contains(QStringLiteral("绿"));
}

std::optional<QString> serverPhrase() {
    // Parses the stored bytes on each call, so a phrase from a successful refresh shows up at the
    // next call.
    const std::optional<CloudBootstrap> cached = CloudConfig::loadCache();
    return cached ? cached->petBackdropPhrase : std::nullopt;
}

bool isGreen() {
    return isGreen(serverPhrase());
}

}  // namespace PetBackdropConfig
}  // namespace orvik
