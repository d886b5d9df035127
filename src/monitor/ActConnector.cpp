#include "monitor/ActConnector.h"

#include <QJsonArray>

#include "core/Diagnostics.h"
#include "monitor/ClaudeConnector.h"
#include "monitor/ClaudeStyleHookMerger.h"
#include "monitor/HookScript.h"
#include "platform/Files.h"
#include "platform/OrvikHome.h"

namespace orvik::ActConnector {

namespace {

using ClaudeStyleHookMerger::Match;

const QString kHooks = QStringLiteral("hooks");
const QString kPreToolUse = QStringLiteral("PreToolUse");

}  // namespace

QString command() {
    return HookScript::command(QString::fromLatin1(HookScript::kPermName), QStringLiteral("claude"));
}

QString matcher() {
    return QStringLiteral("Bash|Write|Edit|MultiEdit|NotebookEdit");
}

QStringList events() {
    return {kPreToolUse};
}

QJsonObject added(const QJsonObject& settings) {
    const QString cmd = command();
    return ClaudeStyleHookMerger::withGroupAdded(
        settings, {kPreToolUse}, cmd, Match::inside, [&cmd](const QString&) {
            return QJsonObject{{QStringLiteral("matcher"), matcher()},
                               {kHooks, QJsonArray{ClaudeStyleHookMerger::commandEntry(cmd)}}};
        });
}

QJsonObject removed(const QJsonObject& settings) {
    // Settings without a guard list come back exactly as they were, an empty "hooks" object included.
    if (!settings.value(kHooks).toObject().value(kPreToolUse).isArray()) {
        return settings;
    }
    return ClaudeStyleHookMerger::withEntriesRemoved(settings, {kPreToolUse}, command(),
                                                     ClaudeStyleHookMerger::Removal::entries);
}

Result<void> write(const QJsonObject& settings) {
    return ClaudeConnector::writeSettings(settings, ClaudeConnector::settingsPath());
}

bool isRequestId(const QString& id) {
    if (id.isEmpty()) {
        return false;
    }
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                           u == u'-' || u == u'_';
        if (!plain) {
            return false;
        }
    }
    return true;
}

void decide(const QString& id, bool allow) {
    // Only into a folder nobody else controls: whoever could plant the folder could also read the answer.
    if (!isRequestId(id) || !OrvikHome::ensure()) {
        return;
    }
    const QString folder = OrvikHome::decisionsDir();
    // QSaveFile's temporary name ends in a random suffix, never in ".json", so the script cannot take it for
    // the decision.
    const QByteArray text =
        allow ? QByteArrayLiteral(R"({"decision":"allow"})") : QByteArrayLiteral(R"({"decision":"deny"})");
    const Result<void> written = writeFileAtomic(folder + QLatin1Char('/') + id + QStringLiteral(".json"),
                                                 text, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!written) {
        // The hook then waits out its own time limit; the log says why.
        Diagnostics::line("HOOK", written.error().message);
    }
}

}  // namespace orvik::ActConnector
