#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "core/Result.h"

namespace orvik {

// Registers hook.sh in Cursor's hooks file (~/.cursor/hooks.json, or ORVIK_CURSOR_HOOKS_PATH when set and not
// empty), whose event lists hold flat {"command": ...} entries and which carries a "version".
namespace CursorConnector {

QString hooksPath();
QString command();     // hook.sh with the tag "cursor"
QStringList events();  // stop, Stop, sessionEnd, SessionEnd

QJsonObject withHooksAdded(const QJsonObject& settings);
QJsonObject withHooksRemoved(const QJsonObject& settings);
bool isConnected(const QJsonObject& settings);  // an element of "stop" or "Stop" carries our command
bool isConnected();                             // reads the file for a test

Result<void> connect();
Result<void> disconnect();

}  // namespace CursorConnector
}  // namespace orvik
