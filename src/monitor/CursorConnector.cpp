#include "monitor/CursorConnector.h"

#include <QDir>
#include <QJsonArray>

#include "monitor/ClaudeConnector.h"
#include "monitor/ClaudeStyleHookMerger.h"
#include "monitor/HookScript.h"
#include "platform/Env.h"

namespace orvik::CursorConnector {

namespace {

const QString kHooks = QStringLiteral("hooks");
const QString kCommand = QStringLiteral("command");

bool ownCommandIs(const QJsonObject& element, const QString& command) {
    const QJsonValue v = element.value(kCommand);
    return v.isString() && v.toString() == command;
}

// A flat entry, or a Claude-style group standing in the same list.
bool carries(const QJsonArray& list, const QString& command) {
    for (const QJsonValue& value : list) {
        if (!value.isObject()) {
            continue;
        }
        const QJsonObject element = value.toObject();
        if (ownCommandIs(element, command) ||
            ClaudeStyleHookMerger::holds(element, command, ClaudeStyleHookMerger::Match::InsideOrOwn)) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString hooksPath() {
    if (const auto overridden = Env::nonEmpty("ORVIK_CURSOR_HOOKS_PATH")) {
        return *overridden;
    }
    return QDir::homePath() + QStringLiteral("/.cursor/hooks.json");
}

QString command() {
    return HookScript::command(QString::fromLatin1(HookScript::kHookName), QStringLiteral("cursor"));
}

QStringList events() {
    return {QStringLiteral("stop"), QStringLiteral("Stop"), QStringLiteral("sessionEnd"),
            QStringLiteral("SessionEnd")};
}

QJsonObject withHooksAdded(const QJsonObject& settings) {
    const QString cmd = command();
    QJsonObject hooks = settings.value(kHooks).toObject();
    for (const QString& event : events()) {
        QJsonArray list = hooks.value(event).toArray();
        if (!carries(list, cmd)) {
            list.append(QJsonObject{{kCommand, cmd}});
        }
        hooks.insert(event, list);
    }
    QJsonObject out = settings;
    out.insert(kHooks, hooks);
    if (!out.contains(QStringLiteral("version"))) {
        out.insert(QStringLiteral("version"), 1);
    }
    return out;
}

QJsonObject withHooksRemoved(const QJsonObject& settings) {
    if (!settings.value(kHooks).isObject()) {
        return settings;
    }
    const QString cmd = command();
    QJsonObject hooks = settings.value(kHooks).toObject();
    for (const QString& event : events()) {
        const QJsonValue listValue = hooks.value(event);
        if (!listValue.isArray()) {
            continue;
        }
        QJsonArray kept;
        for (const QJsonValue& value : listValue.toArray()) {
            if (!value.isObject()) {
                kept.append(value);
                continue;
            }
            QJsonObject element = value.toObject();
            if (ownCommandIs(element, cmd)) {
                continue;
            }
            const QJsonValue entries = element.value(kHooks);
            if (!entries.isArray()) {
                kept.append(element);
                continue;
            }
            QJsonArray remaining;
            for (const QJsonValue& entry : entries.toArray()) {
                if (!(entry.isObject() && ownCommandIs(entry.toObject(), cmd))) {
                    remaining.append(entry);
                }
            }
            if (remaining.isEmpty() && !element.contains(kCommand)) {
                continue;
            }
            element.insert(kHooks, remaining);
            kept.append(element);
        }
        if (kept.isEmpty()) {
            hooks.remove(event);
        } else {
            hooks.insert(event, kept);
        }
    }
    QJsonObject out = settings;
    if (hooks.isEmpty()) {
        out.remove(kHooks);
    } else {
        out.insert(kHooks, hooks);
    }
    return out;
}

bool isConnected(const QJsonObject& settings) {
    const QJsonValue hooksValue = settings.value(kHooks);
    const QJsonObject hooks = hooksValue.isObject() ? hooksValue.toObject() : settings;
    for (const QString& event : {QStringLiteral("stop"), QStringLiteral("Stop")}) {
        const QJsonValue list = hooks.value(event);
        if (list.isArray() && carries(list.toArray(), command())) {
            return true;
        }
    }
    return false;
}

bool isConnected() {
    return isConnected(ClaudeConnector::readSettingsForTest(hooksPath()));
}

Result<void> connect() {
    if (auto installed = HookScript::install(); !installed) {
        return installed.error();
    }
    return ClaudeConnector::updateSettings(hooksPath(), withHooksAdded);
}

Result<void> disconnect() {
    return ClaudeConnector::updateSettings(hooksPath(), withHooksRemoved);
}

}  // namespace orvik::CursorConnector
