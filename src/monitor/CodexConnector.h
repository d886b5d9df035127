#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "core/Result.h"

namespace orvik {

// Codex runs hooks only when they are registered in ~/.codex/hooks.json (ORVIK_CODEX_HOOKS_PATH) and the line
// "hooks = true" stands in the [features] table of ~/.codex/config.toml (ORVIK_CODEX_CONFIG_PATH). The TOML
// file is edited as text, line by line, so that the user's comments, order and layout stay as they are.
namespace CodexConnector {

QString hooksPath();
QString configPath();
QString command();  // hook.sh with the tag "codex"

bool hooksFeatureEnabled(const QString& config);
QString withHooksFeatureEnabled(const QString& config);
// True when the root of the file already defines "features" by a plain, dotted or inline-table key, or the
// file holds a [[features]] array: a [features] table added beside it would make the file invalid and stop
// Codex.
bool featuresTableWouldClash(const QString& config);
// Reads config.toml, turns the feature on and writes the file only when its text changed.
Result<void> enableHooksFeature();

QJsonObject withHooksAdded(const QJsonObject& settings);
QJsonObject withHooksRemoved(const QJsonObject& settings);
bool isConnected();  // our "Stop" entry and the feature switch both in place

Result<void> connect();
Result<void> disconnect();  // the feature switch stays on

}  // namespace CodexConnector
}  // namespace orvik
