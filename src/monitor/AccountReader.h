#pragma once

#include <QDir>
#include <QString>
#include <optional>

#include "monitor/AgentAccount.h"

namespace orvik {

// Which account Claude Code and Codex are signed in with, for display. Reads only the naming keys of the
// agents' account files; the tokens in Codex's auth.json are never read. Blocking; safe on any thread.
namespace AccountReader {

// From ~/.claude.json "oauthAccount": none without that object.
std::optional<AgentAccount> claude(const QString& home = QDir::homePath());
// From ~/.codex/auth.json: none when it is missing or not a JSON object. The plan is always empty.
std::optional<AgentAccount> codex(const QString& home = QDir::homePath());

}  // namespace AccountReader
}  // namespace orvik
