/*
 * Adds, removes and detects our entry in Cursor's hooks file. The JSON transforms work on an
 * object in memory and touch no file, while connect() and disconnect() pass them to the settings
 * updater shared with the Claude connector. Adding, removing and testing all build on the same
 * command string, so they must keep agreeing on it.
 */
#include "monitor/CursorConnector.h"

#include "monitor/AgentConnector.h"
#include "monitor/ClaudeConnector.h"
#include "monitor/ClaudeStyleHookMerger.h"
#include "monitor/HookScript.h"

namespace orvik::CursorConnector {

namespace {

using ClaudeStyleHookMerger::Match;

const QString kHooks = QStringLiteral("hooks");

}  // namespace

QString hooksPath() {
    return agentFilePath("ORVIK_CURSOR_HOOKS_PATH", QStringLiteral(".cursor/hooks.json"));
}

QString command() {
    return HookScript::hookCommand(QStringLiteral("cursor"));
}

// Both spellings of each event are registered, and removal walks this same list; an event dropped
// from here would no longer be cleaned up.
QStringList events() {
    return {QStringLiteral("stop"), QStringLiteral("Stop"), QStringLiteral("sessionEnd"),
            QStringLiteral("SessionEnd")};
}

QJsonObject withHooksAdded(const QJsonObject& settings) {
    const QString cmd = command();
    // The callback ignores the event name, so each event gets the same flat entry.
    QJsonObject out = ClaudeStyleHookMerger::withGroupAdded(
        settings, events(), cmd, Match::insideOrOwn, [&cmd](const QString&) {
            return QJsonObject{{QStringLiteral("command"), cmd}};
        });
    // Only a missing version is filled in; a file that already says 2 keeps its 2.
    if (!out.contains(QStringLiteral("version"))) {
        out.insert(QStringLiteral("version"), 1);
    }
    return out;
}

QJsonObject withHooksRemoved(const QJsonObject& settings) {
    return ClaudeStyleHookMerger::withEntriesRemoved(settings, events(), command(),
                                                     ClaudeStyleHookMerger::Removal::entriesAndFlat);
}

bool isConnected(const QJsonObject& settings) {
    const QJsonValue hooksValue = settings.value(kHooks);
    // When "hooks" is absent or not an object, the event lists are looked for at the root instead.
    const QJsonObject hooks = hooksValue.isObject() ? hooksValue.toObject() : settings;
    // One spelling is enough, and a session-end entry alone does not count as connected.
    for (const QString& event : {QStringLiteral("stop"), QStringLiteral("Stop")}) {
        const QJsonValue list = hooks.value(event);
        // A flat entry, or a Claude-style group standing in the same list.
        if (list.isArray() &&
            ClaudeStyleHookMerger::groupsContain(list.toArray(), command(), Match::insideOrOwn)) {
            return true;
        }
    }
    return false;
}

bool isConnected() {
    return isConnected(ClaudeConnector::readSettingsForTest(hooksPath()));
}

// The script is installed first, so that a failed installation returns before the hooks file is
// touched and no entry is added for a script that could not be put in place.
Result<void> connect() {
    if (auto installed = HookScript::install(); !installed) {
        return installed.error();
    }
    return ClaudeConnector::updateSettings(hooksPath(), withHooksAdded, events());
}

Result<void> disconnect() {
    return ClaudeConnector::updateSettings(hooksPath(), withHooksRemoved);
}

}  // namespace orvik::CursorConnector
