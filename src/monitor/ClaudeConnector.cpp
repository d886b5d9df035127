#include "monitor/ClaudeConnector.h"

#include <QFileInfo>

#include "monitor/AgentConnector.h"
#include "monitor/ClaudeStyleHookMerger.h"
#include "monitor/HookScript.h"
#include "platform/Files.h"
#include "platform/Json.h"

namespace orvik::ClaudeConnector {

namespace {

bool isBlank(const QByteArray& bytes) {
    for (const char c : bytes) {
        if (!QChar::isSpace(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

}  // namespace

QString settingsPath() {
    return agentFilePath("ORVIK_SETTINGS_PATH", QStringLiteral(".claude/settings.json"));
}

QString command() {
    return HookScript::hookCommand(QStringLiteral("claude"));
}

QStringList events() {
    return {QStringLiteral("Stop"), QStringLiteral("SubagentStop"), QStringLiteral("Notification")};
}

QJsonObject withHooksAdded(const QJsonObject& settings) {
    const QString cmd = command();
    return ClaudeStyleHookMerger::withGroupAdded(
        settings, events(), cmd, ClaudeStyleHookMerger::Match::Inside, [&cmd](const QString&) {
            return QJsonObject{
                {QStringLiteral("hooks"), QJsonArray{ClaudeStyleHookMerger::commandEntry(cmd)}}};
        });
}

QJsonObject withHooksRemoved(const QJsonObject& settings) {
    return ClaudeStyleHookMerger::withEntriesRemoved(settings, events(), command(),
                                                     ClaudeStyleHookMerger::Removal::Entries);
}

bool groupsContainOurCommand(const QJsonArray& groups) {
    return ClaudeStyleHookMerger::groupsContain(groups, command(), ClaudeStyleHookMerger::Match::Inside);
}

bool isConnected(const QJsonObject& settings) {
    const QJsonValue stop = settings.value(QStringLiteral("hooks")).toObject().value(QStringLiteral("Stop"));
    return stop.isArray() && groupsContainOurCommand(stop.toArray());
}

bool isConnected() {
    return isConnected(readSettingsForTest(settingsPath()));
}

Result<void> connect() {
    if (auto installed = HookScript::install(); !installed) {
        return installed.error();
    }
    return updateSettings(settingsPath(), withHooksAdded);
}

Result<void> disconnect() {
    return updateSettings(settingsPath(), withHooksRemoved);
}

Result<QJsonObject> readSettings(const QString& path) {
    if (!QFileInfo::exists(path)) {
        return QJsonObject();
    }
    const auto bytes = readFile(path);
    if (!bytes) {
        return Error{ErrorSource::File, 0, QStringLiteral("cannot read %1").arg(path)};
    }
    if (isBlank(*bytes)) {
        return QJsonObject();
    }
    if (auto object = json::parseObject(*bytes)) {
        return *object;
    }
    return Error{ErrorSource::Decoding, 0,
                 QStringLiteral("%1 does not hold a JSON object; left as it is").arg(path)};
}

QJsonObject readSettingsForTest(const QString& path) {
    auto settings = readSettings(path);
    return settings ? settings.value() : QJsonObject();
}

Result<void> updateSettings(const QString& path,
                            const std::function<QJsonObject(const QJsonObject&)>& change) {
    auto settings = readSettings(path);
    if (!settings) {
        return settings.error();
    }
    return writeSettings(change(settings.value()), path);
}

Result<void> writeSettings(const QJsonObject& settings, const QString& path) {
    if (!writeForeignFileAtomic(path, json::pretty(settings))) {
        return Error{ErrorSource::File, 0, QStringLiteral("cannot write %1").arg(path)};
    }
    return {};
}

}  // namespace orvik::ClaudeConnector
