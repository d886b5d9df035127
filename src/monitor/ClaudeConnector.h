#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "core/Result.h"

namespace orvik {

// Registers hook.sh in Claude Code's settings file (~/.claude/settings.json, or ORVIK_SETTINGS_PATH when set
// and not empty). Also owns the read and write steps that every JSON connector uses on an agent's file.
namespace ClaudeConnector {

QString settingsPath();
QString command();     // hook.sh with the tag "claude"
QStringList events();  // Stop, SubagentStop, Notification

// Claude's own rules: only entries inside groups count, both for the test before adding and for removal.
QJsonObject withHooksAdded(const QJsonObject& settings);
QJsonObject withHooksRemoved(const QJsonObject& settings);
bool groupsContainOurCommand(const QJsonArray& groups);
bool isConnected(const QJsonObject& settings);  // looks at "Stop" only
bool isConnected();                             // reads the settings file for a test

Result<void> connect();
Result<void> disconnect();

// An agent's JSON file read for a write: a missing or blank file is an empty object; a file that cannot be
// read, is not JSON or is not an object is a failure, so that nothing we cannot understand gets replaced.
Result<QJsonObject> readSettings(const QString& path);
// The same for a test only: anything that cannot be understood reads as an empty object.
QJsonObject readSettingsForTest(const QString& path);
// Pretty-printed with sorted keys and written atomically, keeping the file's mode and writing through a link.
Result<void> writeSettings(const QJsonObject& settings, const QString& path);
// Reads the file for a write, applies `change` and writes the result; stops at the first failing step.
// Values the change does not touch stay as they were, numbers digit for digit. With `addedEvents` (the
// events a connect adds to), a "hooks" value that is not an object, or an event value there that is not a
// list, fails the update without writing: adding would replace the user's value.
Result<void> updateSettings(const QString& path, const std::function<QJsonObject(const QJsonObject&)>& change,
                            const QStringList& addedEvents = {});
// The checks of updateSettings() for a connect, without writing: for an agent whose connect also changes
// another file, which must stay as it was when this one would be refused.
Result<void> checkSettings(const QString& path, const QStringList& addedEvents);

}  // namespace ClaudeConnector
}  // namespace orvik
