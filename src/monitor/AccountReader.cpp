#include "monitor/AccountReader.h"

#include <QFileInfo>
#include <QJsonObject>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "core/Diagnostics.h"
#include "monitor/UsageCacheParts.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/LineScanner.h"

namespace orvik::AccountReader {

namespace {

const QString kSignedIn = QStringLiteral("已登录");

constexpr qint64 kMaxCodexAuthBytes = 1LL << 20;
// The account object itself is a few hundred bytes.
constexpr std::size_t kMaxAccountBytes = 1 << 20;
constexpr std::size_t kChunkBytes = 256 << 10;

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

// The text of the value of `key` in the top-level object of the JSON text that `fd` holds, read in chunks up
// to that value's end: everything else (in ~/.claude.json, the history of every project) is passed over,
// never held. None when the text is no object, the key is not one of its own, its value is longer than
// `maxValue`, or the value has not ended within `maxRead` bytes. The text is checked only as far as it takes
// to find its top level; the value is parsed by the caller.
std::optional<QByteArray> topLevelValue(int fd, std::string_view key, std::size_t maxValue, qint64 maxRead) {
    const std::unique_ptr<char[]> chunk(new char[kChunkBytes]);
    int depth = 0;          // 1 inside the top-level object
    bool inString = false;  // and, within one, whether the next byte is escaped
    bool escaped = false;
    bool expectKey = false;   // at depth 1: the next string is a key
    bool readingKey = false;  // in a key at depth 1
    std::string lastKey;      // as far as it can still equal `key`
    bool capturing = false;   // in the value of `key`
    QByteArray value;
    for (qint64 offset = 0; offset < maxRead;) {
        const qint64 n = LineScanner::readAt(
            fd, chunk.get(), std::size_t(std::min<qint64>(qint64(kChunkBytes), maxRead - offset)), offset);
        if (n <= 0) {
            return std::nullopt;
        }
        offset += n;
        for (qint64 i = 0; i < n; ++i) {
            const char c = chunk[std::size_t(i)];
            if (inString) {
                if (!capturing && !readingKey && !escaped) {
                    // Most of the file is text in strings that nobody asked for: pass it in one stretch.
                    while (i < n && chunk[std::size_t(i)] != '"' && chunk[std::size_t(i)] != '\\') {
                        ++i;
                    }
                    if (i == n) {
                        break;
                    }
                }
                const char s = chunk[std::size_t(i)];
                if (escaped) {
                    escaped = false;
                } else if (s == '\\') {
                    escaped = true;
                } else if (s == '"') {
                    inString = false;
                    readingKey = false;
                }
                if (capturing) {
                    value.append(s);
                } else if (readingKey && lastKey.size() <= key.size()) {
                    lastKey.push_back(s);
                }
                continue;
            }
            switch (c) {
                case '"':
                    inString = true;
                    if (depth == 1 && expectKey && !capturing) {
                        readingKey = true;
                        lastKey.clear();
                    }
                    break;
                case '{':
                case '[':
                    if (depth == 0) {
                        if (c != '{') {
                            return std::nullopt;
                        }
                        depth = 1;
                        expectKey = true;
                        continue;
                    }
                    ++depth;
                    break;
                case '}':
                case ']':
                    if (depth <= 1) {
                        return capturing ? std::optional<QByteArray>(value) : std::nullopt;
                    }
                    --depth;
                    break;
                case ':':
                    if (depth == 1 && !capturing) {
                        expectKey = false;
                        if (lastKey == key) {
                            capturing = true;
                            continue;
                        }
                    }
                    break;
                case ',':
                    if (depth == 1) {
                        if (capturing) {
                            return value;
                        }
                        expectKey = true;
                    }
                    break;
                case ' ':
                case '\t':
                case '\n':
                case '\r':
                    break;
                default:
                    if (depth == 0) {
                        return std::nullopt;
                    }
            }
            if (capturing) {
                value.append(c);
                if (std::size_t(value.size()) > maxValue) {
                    return std::nullopt;
                }
            }
        }
        if (capturing && std::size_t(value.size()) > maxValue) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// A file that is there but not read is said once per file and size, however often the usage is captured.
void sayLeftOut(const QString& path, const QString& why) {
    static std::mutex mutex;
    static std::set<QString> said;
    const std::lock_guard guard(mutex);
    if (said.insert(path + QLatin1Char('\n') + why).second) {
        Diagnostics::line("USAGE",
                          QStringLiteral("not reading the Claude account from %1: %2").arg(path, why));
    }
}

std::optional<AgentAccount> readClaude(const QString& path) {
    const std::optional<OpenedFile> file = openRegularFile(path);
    if (!file) {
        if (QFileInfo::exists(path)) {
            sayLeftOut(path, QStringLiteral("it is not a regular file"));
        }
        return std::nullopt;
    }
    if (file->size > kMaxClaudeStateBytes) {
        sayLeftOut(path, QStringLiteral("it holds %1 bytes, more than the %2 read")
                             .arg(file->size)
                             .arg(kMaxClaudeStateBytes));
        return std::nullopt;
    }
    const std::optional<QByteArray> text =
        topLevelValue(file->fd.get(), "oauthAccount", kMaxAccountBytes, kMaxClaudeStateBytes);
    const auto account = text ? json::parseObject(*text) : std::nullopt;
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
