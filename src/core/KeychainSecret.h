#pragma once

#include <QFuture>
#include <QLatin1String>
#include <QString>
#include <optional>

namespace orvik {

// The services and accounts under which the program keeps its secrets.
namespace KeychainItems {
inline constexpr QLatin1String authService{"ai.orviklabs.orvikpal.auth"};
inline constexpr QLatin1String accessTokenAccount{"access_token"};
inline constexpr QLatin1String refreshTokenAccount{"refresh_token"};
inline constexpr QLatin1String idTokenAccount{"id_token"};
// The user's own chat-model keys: "chat-api-key-" + provider id; "chat-api-key" is the legacy single key.
inline constexpr QLatin1String llmService{"ai.orviklabs.orvikbay.llm"};
inline constexpr QLatin1String llmAccountPrefix{"chat-api-key-"};
inline constexpr QLatin1String llmLegacyAccount{"chat-api-key"};
inline constexpr QLatin1String dashscopeService{"ai.orviklabs.orvikbay.dashscope"};
inline constexpr QLatin1String doubaoVoiceService{"ai.orviklabs.orvikbay.doubao-voice"};
inline constexpr QLatin1String apiKeyAccount{"api-key"};
}  // namespace KeychainItems

// The one way to read, save, test and delete a secret: generic-password items named by service and account in
// SecretBackend::shared(). Values are trimmed of white space and line breaks; an empty value is never saved.
// Nothing here logs or reports a secret value. Synchronous; safe from any thread.
namespace KeychainSecret {

// The stored value, trimmed; none when there is no item, the store does not answer or the value is blank.
std::optional<QString> read(const QString& service, const QString& account);
// read() on a thread of the keychain's own, for the main thread to await: a store that is slow to answer (or
// missing, which costs tens of milliseconds a call) never holds up the window. Calls run one at a time, in
// the order they were made.
QFuture<std::optional<QString>> readInBackground(const QString& service, const QString& account);
// Stores the trimmed value, replacing an earlier one. A blank value changes nothing (clearing is remove()).
// True when the value is stored; false for a blank value or a store that refused, in which case the earlier
// item is kept.
bool save(const QString& value, const QString& service, const QString& account);
// Whether read() gives a value.
bool has(const QString& service, const QString& account);
// Removes the item; a missing item is no error. True when it is gone afterwards.
bool remove(const QString& service, const QString& account);

}  // namespace KeychainSecret
}  // namespace orvik
