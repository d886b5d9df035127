#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace orvik {

// The chat-model services the user can name for the cloud to use. The cloud calls them; this program never
// does.
enum class LLMProvider { deepSeek, ark, custom };

namespace LLMProviders {

QList<LLMProvider> all();  // in picker order
QString rawValue(
    LLMProvider provider);  // "deepseek", "ark", "custom": the identity in settings and key names
std::optional<LLMProvider> fromRaw(const QString& raw);
QString payloadName(LLMProvider provider);  // the "provider" of the "llm" object ("openai" for Custom)
QString defaultModel(LLMProvider provider);
QString defaultBaseURL(LLMProvider provider);

}  // namespace LLMProviders

// The user's own chat-model choice: provider, model and address in user defaults, the key in the keychain
// (service "ai.orviklabs.orvikbay.llm", account "chat-api-key-<provider>"). Older single-provider entries are
// moved to the stored provider on first read. Main thread.
namespace LLMSettings {

LLMProvider provider();  // the stored provider; DeepSeek when none or unknown
void setProvider(LLMProvider provider);

QString model(LLMProvider provider);  // the stored model, else the provider's default
void setModel(const QString& model, LLMProvider provider);
QString baseURL(LLMProvider provider);  // the stored address, else the provider's default
void setBaseURL(const QString& baseURL, LLMProvider provider);

// The "llm" object a chat request carries: {"provider","model","baseURL"[,"apiKey"]}; none when the user has
// chosen nothing and stored no key, or when a custom setup lacks its model, address or key.
std::optional<QJsonObject> requestPayload();

// Moves the legacy single key ("chat-api-key") to the stored provider's account unless that has one already.
void migrateLegacyKeyIfNeeded();

}  // namespace LLMSettings
}  // namespace orvik
