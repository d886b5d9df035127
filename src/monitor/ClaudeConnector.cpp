/*
 * Adds and removes the hook command in a JSON settings file, and supplies the read, check and
 * write steps for such files. A connect installs the script first and then goes through
 * updateSettings(), which reads the file with its numbers held aside, checks its shape, applies
 * the change in memory and writes last. Failures come back as Result errors, and the settings file
 * is untouched until that final write. Reads for a test take a separate path that turns a failure
 * into an empty object.
 */
#include "monitor/ClaudeConnector.h"

#include <QFileInfo>

#include "monitor/AgentConnector.h"
#include "monitor/ClaudeStyleHookMerger.h"
#include "monitor/HookScript.h"
#include "platform/Files.h"
#include "platform/Json.h"

namespace orvik::ClaudeConnector {

namespace {

// Empty input counts as blank. The cast keeps a byte of 0x80 or above from becoming a negative
// char and then a huge code point.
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
    // The maker ignores the event name, since each event gets the same group. An event that
    // already holds the command gets no second one, so connecting twice changes nothing more.
    return ClaudeStyleHookMerger::withGroupAdded(
        settings, events(), cmd, ClaudeStyleHookMerger::Match::inside, [&cmd](const QString&) {
            return QJsonObject{
                {QStringLiteral("hooks"), QJsonArray{ClaudeStyleHookMerger::commandEntry(cmd)}}};
        });
}

QJsonObject withHooksRemoved(const QJsonObject& settings) {
    // Entries are matched by the exact command string, so one written with any other string is
    // left in place.
    return ClaudeStyleHookMerger::withEntriesRemoved(settings, events(), command(),
                                                     ClaudeStyleHookMerger::Removal::entries);
}

bool groupsContainOurCommand(const QJsonArray& groups) {
    return ClaudeStyleHookMerger::groupsContain(groups, command(), ClaudeStyleHookMerger::Match::inside);
}

bool isConnected(const QJsonObject& settings) {
    // toObject() gives an empty object for a missing or odd "hooks" value, so such a file reads as
    // not connected.
    const QJsonValue stop = settings.value(QStringLiteral("hooks")).toObject().value(QStringLiteral("Stop"));
    return stop.isArray() && groupsContainOurCommand(stop.toArray());
}

bool isConnected() {
    return isConnected(readSettingsForTest(settingsPath()));
}

Result<void> connect() {
    // The script goes first: when it cannot be installed, the settings never get to name it.
    if (auto installed = HookScript::install(); !installed) {
        return installed.error();
    }
    return updateSettings(settingsPath(), withHooksAdded, events());
}

Result<void> disconnect() {
    return updateSettings(settingsPath(), withHooksRemoved);
}

namespace {

// The file's text for a parse; none when it is missing or blank (an empty object).
Result<std::optional<QByteArray>> readText(const QString& path) {
    // exists() follows links, so a link to nothing also counts as missing.
    if (!QFileInfo::exists(path)) {
        return std::optional<QByteArray>();
    }
    auto bytes = readRegularFile(path, kMaxAgentFileBytes);
    if (!bytes) {
        return Error{ErrorSource::file, 0,
                     QStringLiteral("cannot read %1: not a readable file of at most %2 MB; left as it is")
                         .arg(path)
                         .arg(kMaxAgentFileBytes >> 20)};
    }
    return isBlank(*bytes) ? std::nullopt : std::move(bytes);
}

Error notAnObject(const QString& path) {
    return Error{ErrorSource::decoding, 0,
                 QStringLiteral("%1 does not hold a JSON object; left as it is").arg(path)};
}

// The file as readSettings() reads it, with the numbers QJsonDocument cannot write back held aside.
struct ReadForWrite {
    QJsonObject settings;
    // Belongs to `settings`, which was parsed from its marked text: what is written back has to
    // pass through restore() of this same object.
    json::KeptNumbers kept;
};

Result<ReadForWrite> readForWrite(const QString& path) {
    const auto text = readText(path);
    if (!text) {
        return text.error();
    }
    // There are two layers here: a failed Result is a read error, handled above, while an empty
    // optional inside it is a missing or blank file.
    if (!*text) {
        return ReadForWrite{};
    }
    json::KeptNumbers kept = json::keepNumbers(**text);
    if (auto object = json::parseObject(kept.marked)) {
        return ReadForWrite{*object, std::move(kept)};
    }
    return notAnObject(path);
}

Result<void> writeBytes(const QByteArray& bytes, const QString& path) {
    if (!writeForeignFileAtomic(path, bytes)) {
        return Error{ErrorSource::file, 0, QStringLiteral("cannot write %1").arg(path)};
    }
    return {};
}

}  // namespace

Result<QJsonObject> readSettings(const QString& path) {
    const auto text = readText(path);
    if (!text) {
        return text.error();
    }
    if (!*text) {
        return QJsonObject();
    }
    // Parses the raw text with no numbers held aside, unlike readForWrite(), so this result is not
    // the one updateSettings() writes back.
    if (auto object = json::parseObject(**text)) {
        return *object;
    }
    return notAnObject(path);
}

QJsonObject readSettingsForTest(const QString& path) {
    auto settings = readSettings(path);
    return settings ? settings.value() : QJsonObject();
}

namespace {

// A value we would have to replace to add our entries is the user's: refuse rather than lose it.
Result<void> refuseOddShape(const QString& path, const QJsonObject& settings,
                            const QStringList& addedEvents) {
    // With an empty `addedEvents` the per-event checks fall away, but a "hooks" value that is not
    // an object is still refused, also for a disconnect.
    if (auto odd = ClaudeStyleHookMerger::shapeProblem(settings, addedEvents)) {
        return Error{ErrorSource::connector, kHooksShapeRefused,
                     QStringLiteral("%1: %2; left as it is").arg(path, *odd), path};
    }
    return {};
}

}  // namespace

Result<void> updateSettings(const QString& path, const std::function<QJsonObject(const QJsonObject&)>& change,
                            const QStringList& addedEvents) {
    auto read = readForWrite(path);
    if (!read) {
        return read.error();
    }
    if (auto shape = refuseOddShape(path, read->settings, addedEvents); !shape) {
        return shape;
    }
    // Runs from the inside out: change the object, print it, then put the held numbers back into
    // the printed text. Restoring has to come last because it works on text, not on the object.
    return writeBytes(read->kept.restore(json::pretty(change(read->settings))), path);
}

Result<void> checkSettings(const QString& path, const QStringList& addedEvents) {
    // Reads the same way as updateSettings(), so both reach the same verdict on the same file
    // content.
    auto read = readForWrite(path);
    if (!read) {
        return read.error();
    }
    return refuseOddShape(path, read->settings, addedEvents);
}

Result<void> writeSettings(const QJsonObject& settings, const QString& path) {
    return writeBytes(json::pretty(settings), path);
}

}  // namespace orvik::ClaudeConnector
