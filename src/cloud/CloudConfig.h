#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace orvik {

class HttpClient;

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
    std::optional<QString> petBackdropPhrase;  // "petBackdropPhrase" when the body had one

    bool operator==(const CloudBootstrap&) const = default;

    // The record used when neither the service nor the cache gives one (version 0).
    static CloudBootstrap builtInDefault();
};

// The bootstrap in force: fetched once per start, cached in user defaults, with the cache and then the
// built-in record as fallbacks. The application object owns the one in use. Main thread only.
class CloudConfig {
public:
    CloudConfig() = default;
    // A copy has a life of its own: a refresh of the original never writes into it.
    CloudConfig(const CloudConfig& other) : current_(other.current_) {}
    CloudConfig& operator=(const CloudConfig& other) {
        current_ = other.current_;
        return *this;
    }

    // Absent until the first refresh() has finished; present from then on.
    const std::optional<CloudBootstrap>& current() const { return current_; }
    // GET <base>/api/bootstrap over `http`; never fails. Afterwards current() is present.
    QCoro::Task<> refresh(QString base, HttpClient& http);
    // The sign-in configuration in force: current()'s, else the built-in one.
    BootstrapAuthConfig authInForce() const;

    // A bootstrap body to its record; none when it is not a JSON object.
    static std::optional<CloudBootstrap> parse(const QByteArray& bytes);
    // The cached body, parsed; none without a usable cache.
    static std::optional<CloudBootstrap> loadCache();

private:
    std::optional<CloudBootstrap> current_;
    // Held only here: a refresh that is still waiting on the network when its owner destroys this object
    // stops there instead of writing into it.
    std::shared_ptr<const bool> life_ = std::make_shared<const bool>(true);
};

// The backdrop of generated pet videos: green or black, from the environment or the bootstrap's phrase.
namespace PetBackdropConfig {

// ORVIK_PET_BACKDROP "green"/"black" (any case) decides; else green without a phrase, else whether the phrase
// contains 绿.
bool isGreen(const std::optional<QString>& serverPhrase);
// The phrase of the last bootstrap that decoded (the cached one, which every refresh keeps current), read
// afresh on each call so that generation code needs no configuration object.
std::optional<QString> serverPhrase();
// isGreen() with that phrase.
bool isGreen();

}  // namespace PetBackdropConfig
}  // namespace orvik
