#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvik {

// Where and how the user signs in, as the cloud's bootstrap document says.
struct BootstrapAuthConfig {
    QString issuer;
    QString clientId;
    QString redirectUri;
    QString scopes;  // separated by single blanks
    QString authorizeUrl;
    QString tokenUrl;

    bool operator==(const BootstrapAuthConfig&) const = default;

    // The sign-in server and web site of the maker; deployment settings.
    static QString defaultIssuer();
    static QString defaultRedirectUri();
};

// The cloud's bootstrap document: sign-in, switched-on features, notices, free allowances.
struct CloudBootstrap {
    int version = 0;
    QString defaultProvider;
    bool requireLoginForChat = true;
    bool requireEntitlementForChat = true;
    bool cloudImageGen = false;
    bool cloudChatHistory = true;
    bool cloudPetSync = true;
    bool accountLogin = true;
    QString minAppVersion;
    QStringList notices;
    BootstrapAuthConfig auth;
    int freeConversations = 10;
    int freeInteractions = 6;
    int freePetGens = 2;

    bool operator==(const CloudBootstrap&) const = default;

    // The record used when neither the service nor the cache gives one (version 0).
    static CloudBootstrap builtInDefault();
};

// The bootstrap in force for the process: fetched once per start, cached in user defaults, with the cache and
// then the built-in record as fallbacks. Main thread only.
namespace CloudConfig {

// Absent until the first refresh() has finished; present from then on.
const std::optional<CloudBootstrap>& current();
// GET <base>/api/bootstrap; never fails. Afterwards current() is present.
QCoro::Task<> refresh(QString base);
// The sign-in configuration in force: current()'s, else the built-in one.
BootstrapAuthConfig authInForce();

// A bootstrap body to its record; none when it is not a JSON object. Sets PetBackdropConfig's phrase.
std::optional<CloudBootstrap> parse(const QByteArray& bytes);
// The cached body, parsed; none without a usable cache.
std::optional<CloudBootstrap> loadCache();

// Tests: back to the state at process start (no current record, no backdrop phrase).
void resetForTesting();

}  // namespace CloudConfig

// The backdrop of generated pet videos: green or black, from the environment or the bootstrap's phrase.
namespace PetBackdropConfig {

// The bootstrap's "petBackdropPhrase" from the last parsed body; none when it had none.
std::optional<QString> serverPhrase();
// ORVIK_PET_BACKDROP "green"/"black" (any case) decides; else green without a phrase, else whether the phrase
// contains 绿.
bool isGreen();

}  // namespace PetBackdropConfig
}  // namespace orvik
