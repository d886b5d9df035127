#pragma once

#include <QDir>
#include <QString>
#include <optional>

#include "monitor/AgentAccount.h"

namespace orvik {

class UsageCache;

// Which account Claude Code and Codex are signed in with, for display. Reads only the naming keys of the
// agents' account files; the tokens in Codex's auth.json are never read. Blocking; safe on any thread.
namespace AccountReader {

// ~/.claude.json also keeps the history of every project and grows with it; it is read up to the account,
// never held whole, and only a file larger than this is left out (said once).
constexpr qint64 kMaxClaudeStateBytes = 1LL << 30;

// From ~/.claude.json "oauthAccount": none without that object. With the caller's usage cache, a file that
// did not change since the last call is not read again.
std::optional<AgentAccount> claude(const QString& home = QDir::homePath(), UsageCache* cache = nullptr);
// From ~/.codex/auth.json: none when it is missing or not a JSON object. The plan is always empty.
std::optional<AgentAccount> codex(const QString& home = QDir::homePath(), UsageCache* cache = nullptr);

}  // namespace AccountReader
}  // namespace orvik
