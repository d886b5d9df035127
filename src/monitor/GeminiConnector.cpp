#include "monitor/GeminiConnector.h"

#include <QDir>

#include "monitor/ClaudeConnector.h"
#include "monitor/ClaudeStyleHookMerger.h"
#include "monitor/HookScript.h"
#include "platform/Env.h"

namespace orvik::GeminiConnector {

QString settingsPath() {
    if (const auto overridden = Env::nonEmpty("ORVIK_GEMINI_SETTINGS_PATH")) {
        return *overridden;
    }
    return QDir::homePath() + QStringLiteral("/.gemini/settings.json");
}

QString command() {
    return HookScript::command(QString::fromLatin1(HookScript::kHookName), QStringLiteral("gemini"));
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
    if (auto installed = HookScript::install(); !installed) {
        return installed.error();
    }
    return ClaudeConnector::updateSettings(settingsPath(), [](const QJsonObject& settings) {
        return ClaudeStyleHookMerger::withAdded(settings, events(), command());
    });
}

Result<void> disconnect() {
    return ClaudeConnector::updateSettings(settingsPath(), [](const QJsonObject& settings) {
        return ClaudeStyleHookMerger::withRemoved(settings, events(), command());
    });
}

}  // namespace orvik::GeminiConnector
