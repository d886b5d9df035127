#include "monitor/AccountReader.h"

#include <QJsonObject>

#include "monitor/UsageCacheParts.h"
#include "platform/Files.h"
#include "platform/Json.h"

namespace orvik::AccountReader {

namespace {

const QString kSignedIn = QStringLiteral("已登录");

// ~/.claude.json also keeps the history of every project, so it can be large; the Codex login is small.
constexpr qint64 kMaxClaudeStateBytes = 64LL << 20;
constexpr qint64 kMaxCodexAuthBytes = 1LL << 20;

std::optional<QJsonObject> readObject(const QString& path, qint64 maxBytes) {
    const std::optional<QByteArray> bytes = readRegularFile(path, maxBytes);
    return bytes ? json::parseObject(*bytes) : std::nullopt;
}

// The tier names the plan; the billing type stands in when no tier is known.
QString prettyPlan(const QJsonObject& account) {
    const QString tier = json::str(account, QStringLiteral("organizationRateLimitTier"));
    static const std::pair<const char*, const char*> kPlans[] = {
        {"max_20", "Max 20×"}, {"max_5", "Max 5×"},          {"pro", "Pro"},
        {"team", "Team"},      {"enterprise", "Enterprise"},
    };
    for (const auto& [needle, plan] : kPlans) {
        if (tier.contains(QLatin1String(needle))) {
            return QString::fromUtf8(plan);
        }
    }
    return json::str(account, QStringLiteral("billingType"));
}

std::optional<AgentAccount> readClaude(const QString& path) {
    const auto root = readObject(path, kMaxClaudeStateBytes);
    if (!root) {
        return std::nullopt;
    }
    const auto account = json::optObj(*root, QStringLiteral("oauthAccount"));
    if (!account) {
        return std::nullopt;
    }
    QString label = json::str(*account, QStringLiteral("displayName"));
    if (label.isEmpty()) {
        label = json::optStr(*account, QStringLiteral("emailAddress")).value_or(kSignedIn);
    }
    return AgentAccount{label, prettyPlan(*account)};
}

std::optional<AgentAccount> readCodex(const QString& path) {
    const auto root = readObject(path, kMaxCodexAuthBytes);
    if (!root) {
        return std::nullopt;
    }
    QString label = kSignedIn;
    if (const auto email = json::optStr(*root, QStringLiteral("email"))) {
        label = *email;
    } else if (const auto id =
                   json::optStr(json::obj(*root, QStringLiteral("tokens")), QStringLiteral("account_id"))) {
        label = *id;
    }
    return AgentAccount{label, QString()};
}

// Through the cache's kept reading when there is one.
std::optional<AgentAccount> kept(const QString& path, UsageCache* cache,
                                 std::optional<AgentAccount> (*read)(const QString&)) {
    if (cache == nullptr) {
        return read(path);
    }
    return cache->parts().accounts.get(path, [&path, read] { return read(path); });
}

}  // namespace

std::optional<AgentAccount> claude(const QString& home, UsageCache* cache) {
    return kept(home + QStringLiteral("/.claude.json"), cache, &readClaude);
}

std::optional<AgentAccount> codex(const QString& home, UsageCache* cache) {
    return kept(home + QStringLiteral("/.codex/auth.json"), cache, &readCodex);
}

}  // namespace orvik::AccountReader
