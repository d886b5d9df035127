/*
 * Keeps a model, an address and a key for each provider and builds from them the object a chat
 * request carries. Names in the settings and the keychain are made from the provider's raw value,
 * so the providers' entries stay apart. Reading a model or address first moves entries left from
 * the single-provider layout, and requestPayload() does the same for the key before it looks one
 * up. Blank stored models and addresses count as unset and give way to the provider's default.
 */
#include "cloud/LLMSettings.h"

#include "core/KeychainSecret.h"
#include "core/SettingKeys.h"

namespace orvik {

namespace {

SettingKey<QString> modelKey(LLMProvider p) {
    return SettingKeys::llmModel(LLMProviders::rawValue(p));
}
SettingKey<QString> baseKey(LLMProvider p) {
    return SettingKeys::llmBaseURL(LLMProviders::rawValue(p));
}

QString keyAccount(LLMProvider p) {
    return KeychainItems::llmAccountPrefix + LLMProviders::rawValue(p);
}

// Moves a legacy value to its new key unless that holds one already; the legacy key goes either way.
void migrateUserDefault(const SettingKey<QString>& legacy, const SettingKey<QString>& target) {
    if (!legacy.isSet()) {
        return;
    }
    if (!target.isSet()) {
        target.write(legacy.text().value_or(QString()));
    }
    legacy.remove();
}

// The old entries are not split by provider, so they go to the stored provider, not to the one a
// caller asks about: with ark stored, model(deepSeek) moves the old model to ark's key.
void migrateLegacyDefaults() {
    const LLMProvider stored = LLMSettings::provider();
    migrateUserDefault(SettingKeys::llmLegacyModel, modelKey(stored));
    migrateUserDefault(SettingKeys::llmLegacyBaseURL, baseKey(stored));
}

QString readTrimmed(const SettingKey<QString>& key) {
    return key.text().value_or(QString()).trimmed();
}

}  // namespace

namespace LLMProviders {

QList<LLMProvider> all() {
    return {LLMProvider::deepSeek, LLMProvider::ark, LLMProvider::custom};
}

// These words are part of stored setting and keychain names, so changing one would orphan what
// users have saved under it.
QString rawValue(LLMProvider p) {
    switch (p) {
        case LLMProvider::deepSeek:
            return QStringLiteral("deepseek");
        case LLMProvider::ark:
            return QStringLiteral("ark");
        case LLMProvider::custom:
            return QStringLiteral("custom");
    }
    return {};
}

// Matches exactly, so an empty, unknown or differently cased word gives none and provider() falls
// back to DeepSeek.
std::optional<LLMProvider> fromRaw(const QString& raw) {
    for (LLMProvider p : all()) {
        if (rawValue(p) == raw) {
            return p;
        }
    }
    return std::nullopt;
}

QString payloadName(LLMProvider p) {
    return p == LLMProvider::custom ? QStringLiteral("openai") : rawValue(p);
}

QString defaultModel(LLMProvider p) {
    switch (p) {
        case LLMProvider::deepSeek:
            return QStringLiteral("deepseek-chat");
        case LLMProvider::ark:
            return QStringLiteral("doubao-seed-1-6-flash-250715");
        case LLMProvider::custom:
            return {};
    }
    return {};
}

QString defaultBaseURL(LLMProvider p) {
    switch (p) {
        case LLMProvider::deepSeek:
            return QStringLiteral("https://api.deepseek.com");
        case LLMProvider::ark:
            return QStringLiteral("https://ark.cn-beijing.volces.com/api/v3");
        case LLMProvider::custom:
            return {};
    }
    return {};
}

}  // namespace LLMProviders

namespace LLMSettings {

LLMProvider provider() {
    return LLMProviders::fromRaw(SettingKeys::llmProvider.text().value_or(QString()))
        .value_or(LLMProvider::deepSeek);
}

void setProvider(LLMProvider p) {
    SettingKeys::llmProvider.write(LLMProviders::rawValue(p));
}

QString model(LLMProvider p) {
    migrateLegacyDefaults();
    const QString v = readTrimmed(modelKey(p));
    return v.isEmpty() ? LLMProviders::defaultModel(p) : v;
}

void setModel(const QString& value, LLMProvider p) {
    modelKey(p).write(value.trimmed());
}

QString baseURL(LLMProvider p) {
    migrateLegacyDefaults();
    const QString v = readTrimmed(baseKey(p));
    return v.isEmpty() ? LLMProviders::defaultBaseURL(p) : v;
}

void setBaseURL(const QString& value, LLMProvider p) {
    baseKey(p).write(value.trimmed());
}

void migrateLegacyKeyIfNeeded() {
    const auto legacy = KeychainSecret::read(KeychainItems::llmService, KeychainItems::llmLegacyAccount);
    if (!legacy) {
        return;
    }
    const QString account = keyAccount(provider());
    // has() comes first and short-circuits, so a key already under the new name is not overwritten
    // by the old one.
    const bool kept = KeychainSecret::has(KeychainItems::llmService, account) ||
                      KeychainSecret::save(*legacy, KeychainItems::llmService, account);
    // The old item goes only once the key is safe under its new name; a refused save tries again next time.
    if (kept) {
        KeychainSecret::remove(KeychainItems::llmService, KeychainItems::llmLegacyAccount);
    }
}

std::optional<QJsonObject> requestPayload() {
    const LLMProvider p = provider();
    const QString m = model(p);
    const QString base = baseURL(p);
    // Must precede the read below, or a key still under the legacy name would be missed on this
    // request.
    migrateLegacyKeyIfNeeded();
    const auto key = KeychainSecret::read(KeychainItems::llmService, keyAccount(p));
    // Looks at the stored text rather than at provider(), which answers deepSeek even when nothing
    // was chosen.
    const bool chosen = !SettingKeys::llmProvider.text().value_or(QString()).isEmpty();

    QJsonObject payload{{"provider", LLMProviders::payloadName(p)}, {"model", m}, {"baseURL", base}};
    if (p == LLMProvider::custom) {
        if (m.isEmpty() || base.isEmpty() || !key) {
            return std::nullopt;
        }
        payload.insert(QStringLiteral("apiKey"), *key);
        return payload;
    }
    // DeepSeek and Ark may go without a key, but only when a provider was stored; a key alone also
    // counts as a choice.
    if (!chosen && !key) {
        return std::nullopt;
    }
    if (key) {
        payload.insert(QStringLiteral("apiKey"), *key);
    }
    return payload;
}

}  // namespace LLMSettings
}  // namespace orvik
