#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "core/Result.h"

namespace orvik {

// The permission guard: one "PreToolUse" group in Claude Code's settings file that runs perm.sh before each
// Bash, Write, Edit, MultiEdit or NotebookEdit call, and the decision files through which the user's answer
// reaches the waiting script. Main thread only.
namespace ActConnector {

QString command();     // perm.sh with the tag "claude"
QString matcher();     // Bash|Write|Edit|MultiEdit|NotebookEdit
QStringList events();  // PreToolUse

QJsonObject added(const QJsonObject& settings);
QJsonObject removed(const QJsonObject& settings);
// Writes to ClaudeConnector::settingsPath() by the shared steps.
Result<void> write(const QJsonObject& settings);

// Request ids are plain names ([A-Za-z0-9_-]+); nothing else is ever joined into a path.
bool isRequestId(const QString& id);
// Writes decisions/<id>.json atomically for the waiting perm.sh. Failures are swallowed: the script then
// falls back to Claude Code's own prompt.
void decide(const QString& id, bool allow);

}  // namespace ActConnector
}  // namespace orvik
