/*
 * Adds and removes the hook.sh command in an agent's JSON settings, leaving the merge rules to
 * ClaudeStyleHookMerger and the settings file to ClaudeConnector. Connecting, disconnecting and
 * the connected check take path and command from the same two functions, so they look for the very
 * text that was written.
 */
#include "monitor/GeminiConnector.h"

#include "monitor/AgentConnector.h"
#include "monitor/ClaudeConnector.h"
#include "monitor/ClaudeStyleHookMerger.h"
#include "monitor/HookScript.h"

namespace orvik::GeminiConnector {

QString settingsPath() {
    return agentFilePath("ORVIK_GEMINI_SETTINGS_PATH", QStringLiteral(".gemini/settings.json"));
}

QString command() {
    return HookScript::hookCommand(QStringLiteral("gemini"));
}

QStringList events() {
    return {QStringLiteral("Stop"), QStringLiteral("AfterModel"), QStringLiteral("Notification"),
            QStringLiteral("SessionEnd")};
}

QStringList stopKeys() {
    return {QStringLiteral("Stop"), QStringLiteral("AfterModel")};
}

bool isConnected() {
    return ClaudeStyleHookMerger::isConnected(ClaudeConnector::readSettingsForTest(settingsPath()),
                                              stopKeys(), command());
}

Result<void> connect() {
    // The scripts come first: if they cannot be written, the settings are left alone rather than
    // naming a script that may not exist.
    if (auto installed = HookScript::install(); !installed) {
        return installed.error();
    }
    return ClaudeConnector::updateSettings(
        settingsPath(),
        [](const QJsonObject& settings) {
            return ClaudeStyleHookMerger::withAdded(settings, events(), command());
        },
        events());
}

Result<void> disconnect() {
    return ClaudeConnector::updateSettings(settingsPath(), [](const QJsonObject& settings) {
        return ClaudeStyleHookMerger::withRemoved(settings, events(), command());
    });
}

}  // namespace orvik::GeminiConnector
