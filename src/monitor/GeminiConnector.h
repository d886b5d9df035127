#pragma once

#include <QString>
#include <QStringList>

#include "core/Result.h"

namespace orvik {

// Registers hook.sh in Gemini CLI's settings file (~/.gemini/settings.json, or ORVIK_GEMINI_SETTINGS_PATH
// when set and not empty) by the general Claude-style rules.
namespace GeminiConnector {

QString settingsPath();
QString command();       // hook.sh with the tag "gemini"
QStringList events();    // Stop, AfterModel, Notification, SessionEnd
QStringList stopKeys();  // Stop, AfterModel: either one counts as connected

bool isConnected();  // reads the settings file for a test
Result<void> connect();
Result<void> disconnect();

}  // namespace GeminiConnector
}  // namespace orvik
