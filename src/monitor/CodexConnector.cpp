/*
 * Connects Codex through two files: the hook entries in a JSON file, and a `hooks = true` switch
 * under [features] in a TOML file. The JSON side is left to ClaudeConnector and the merger. The
 * TOML side is edited as lines: tomlLines() tells which lines stand on their own, small helpers
 * read those as headers or keys, and one line is replaced or inserted so that the rest keeps its
 * text. When the structure is unclear, the text stays as it is and the connect fails with a
 * message.
 */
#include "monitor/CodexConnector.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QStringDecoder>
#include <optional>

#include "monitor/AgentConnector.h"
#include "monitor/ClaudeConnector.h"
#include "monitor/ClaudeStyleHookMerger.h"
#include "monitor/HookScript.h"
#include "platform/Files.h"

namespace orvik::CodexConnector {

namespace {

using ClaudeStyleHookMerger::Match;

const QString kFeatures = QStringLiteral("features");
const QString kHooksKey = QStringLiteral("hooks");
const QString kHooksOn = QStringLiteral("hooks = true");

// Adding, checking and removing share this list. An event taken out of it would no longer be
// cleaned up by a disconnect, even if an earlier connect had written to it.
QStringList eventNames() {
    return {QStringLiteral("Stop"), QStringLiteral("SubagentStop"), QStringLiteral("PermissionRequest")};
}

// The text before the first "#", trimmed; a byte-order mark counts as blank.
QString contentOf(const QString& line) {
    const qsizetype hash = line.indexOf(QLatin1Char('#'));
    // trimmed() also takes off the "\r" that a split at "\n" leaves on files with Windows line
    // ends.
    QString content = (hash < 0 ? line : line.left(hash)).trimmed();
    // trimmed() does not count the mark as a space. Without this step a [features] header on the
    // very first line of such a file would not be recognised.
    if (content.startsWith(QChar(0xFEFF))) {
        content = content.mid(1).trimmed();
    }
    return content;
}

// A TOML key ("a.b", "a . b", "\"a\".b") split into its parts; quotes are taken off simple quoted parts.
QStringList keyParts(const QString& key) {
    QStringList parts;
    QString current;
    // Holds the opening quote while inside one and is null outside, so the other kind of quote and
    // a dot are plain characters there: `"a.b".c` gives "a.b" and "c".
    QChar quote;
    for (const QChar c : key) {
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('.')) {
            parts << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    // The last part has no dot after it and is added here. So the list has at least one element
    // even for an empty key, which featuresTableWouldClash() relies on when it calls first().
    parts << current.trimmed();
    return parts;
}

// `[a.b]` gives the name {"a", "b"}; `[[a]]` gives {"a"} with arrayOfTables set.
struct Header {
    QStringList name;
    bool arrayOfTables = false;
};

// Expects text from contentOf(), since a trailing comment would hide the closing bracket. Callers
// have to check `standalone` first: a row of a nested array such as `[1, 2]` looks just like a
// header.
std::optional<Header> headerOf(const QString& content) {
    if (!content.startsWith(QLatin1Char('[')) || !content.endsWith(QLatin1Char(']'))) {
        return std::nullopt;
    }
    // Tried before the single form, which `[[x]]` would also match, giving the name "[x]".
    if (content.size() >= 4 && content.startsWith(QLatin1String("[[")) &&
        content.endsWith(QLatin1String("]]"))) {
        return Header{keyParts(content.mid(2, content.size() - 4)), true};
    }
    return Header{keyParts(content.mid(1, content.size() - 2)), false};
}

bool isFeaturesTable(const std::optional<Header>& header) {
    // The whole name has to be equal, so a subtable such as [features.x] is a table of its own and
    // does not count.
    return header && !header->arrayOfTables && header->name == QStringList{kFeatures};
}

struct KeyValue {
    QString key;
    std::optional<QString> value;  // none without "=" or with nothing after it
};

KeyValue keyValueOf(QString content) {
    while (content.startsWith(QLatin1Char('='))) {
        content.remove(0, 1);
    }
    // Splits at the first "=", so later ones stay in the value: `a = "x=y"` gives the value
    // `"x=y"`.
    const qsizetype eq = content.indexOf(QLatin1Char('='));
    if (eq < 0) {
        return {content.trimmed(), std::nullopt};
    }
    const QString value = content.mid(eq + 1).trimmed();
    return {content.left(eq).trimmed(), value.isEmpty() ? std::nullopt : std::optional(value)};
}

bool isHooksKey(const QString& key) {
    // Compares parsed parts, so `"hooks"` in quotes matches too, while `hooks.x` does not.
    return keyParts(key) == QStringList{kHooksKey};
}

// The lines of a TOML text and which of them stand on their own: a line that starts inside a multi-line
// string
// ("""...""" or '''...''') or inside a value spanning lines (an array, an inline table) is part of that
// value, never a table header or a key, whatever it looks like. None when a string or bracket does not close,
// so no line can be trusted.
struct TomlLines {
    QStringList lines;
    // Runs index for index with `lines`; an entry speaks of the start of its line, not of where
    // the line ends.
    QList<bool> standalone;
};

// One pass over the characters carries two things from line to line: the open multi-line string
// and the count of open brackets. Example: after `a = [` the depth is 1, so a following
// `[features]` is not standalone; it takes the depth to 2 and back to 1, and a final `]` brings it
// to 0, which makes the line after it standalone again.
std::optional<TomlLines> tomlLines(const QString& text) {
    enum class In { nothing, basic, literal };  // the multi-line string a line is in
    TomlLines out;
    out.lines = text.split(QLatin1Char('\n'));
    const QString basic3 = QStringLiteral("\"\"\"");
    const QString literal3 = QStringLiteral("'''");
    In in = In::nothing;
    int depth = 0;  // open brackets and braces of the value being read
    for (const QString& line : out.lines) {
        // Decided before the line is scanned, from what earlier lines left open. The line that
        // opens a value is therefore standalone itself.
        const bool standalone = in == In::nothing && depth == 0;
        out.standalone << standalone;
        // A header's own brackets must not be counted as an open value.
        const bool header = standalone && line.trimmed().startsWith(QLatin1Char('['));
        bool inValue = !standalone;
        const qsizetype n = line.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = line.at(i);
            if (in != In::nothing) {
                const QString& close = in == In::basic ? basic3 : literal3;
                // Skips the escaped character, so `\"` cannot be part of the closing quotes.
                // Literal strings have no escapes. A backslash at the line's end moves i past n,
                // which just ends the loop.
                if (in == In::basic && c == QLatin1Char('\\')) {
                    i += 2;
                } else if (QStringView(line).mid(i, 3) == close) {
                    i += 3;
                    // Up to two more quotes right before the end belong to the string.
                    for (int extra = 0; extra < 2 && i < n && line.at(i) == close.at(0); ++extra) {
                        ++i;
                    }
                    in = In::nothing;
                } else {
                    ++i;
                }
                continue;
            }
            // Quotes and brackets in a comment open nothing, so the rest of the line is dropped.
            if (c == QLatin1Char('#')) {
                break;
            }
            // Has to come before the test for a single quote, which would read three quotes as an
            // empty string followed by one left open.
            if (QStringView(line).mid(i, 3) == basic3 || QStringView(line).mid(i, 3) == literal3) {
                in = c == QLatin1Char('"') ? In::basic : In::literal;
                i += 3;
                continue;
            }
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                qsizetype j = i + 1;
                // Only a quote of the same kind ends the string, and a backslash skips a character
                // in double quotes only. Brackets and "#" inside are passed over with it.
                while (j < n && line.at(j) != c) {
                    j += c == QLatin1Char('"') && line.at(j) == QLatin1Char('\\') ? 2 : 1;
                }
                if (j >= n) {
                    return std::nullopt;  // a one-line string left open
                }
                i = j + 1;
                continue;
            }
            // Brackets count only once the value has begun. For `x = { a = [1] }` the depth goes
            // 1, 2, 1, 0; the inner "=" is met at depth 1 and changes nothing.
            if (!header && c == QLatin1Char('=') && depth == 0) {
                inValue = true;
            } else if (inValue && (c == QLatin1Char('[') || c == QLatin1Char('{'))) {
                ++depth;
            } else if (inValue && (c == QLatin1Char(']') || c == QLatin1Char('}')) && --depth < 0) {
                // More brackets closed than opened: the structure is unclear, so the whole text is
                // given up.
                return std::nullopt;
            }
            ++i;
        }
    }
    if (in != In::nothing || depth != 0) {
        return std::nullopt;
    }
    return out;
}

// The config text, or none when the file exists but is not readable UTF-8 (or no regular file, or too
// large to be a configuration).
std::optional<QString> readConfig(const QString& path) {
    // A missing file is an empty configuration, not a failure, so a connect can create it.
    if (!QFileInfo::exists(path)) {
        return QString();
    }
    const auto bytes = readRegularFile(path, kMaxAgentFileBytes);
    if (!bytes) {
        return std::nullopt;
    }
    // The flag keeps a leading byte-order mark in the text, so it is written back with the rest;
    // contentOf() copes with it.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(*bytes);
    // Undecodable bytes come out as replacement characters, and writing those back would destroy
    // the original ones.
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

QString hooksPath() {
    return agentFilePath("ORVIK_CODEX_HOOKS_PATH", QStringLiteral(".codex/hooks.json"));
}

QString configPath() {
    return agentFilePath("ORVIK_CODEX_CONFIG_PATH", QStringLiteral(".codex/config.toml"));
}

QString command() {
    return HookScript::hookCommand(QStringLiteral("codex"));
}

bool hooksFeatureEnabled(const QString& config) {
    const auto toml = tomlLines(config);
    if (!toml) {
        return false;  // unsure, so not on
    }
    bool inFeatures = false;
    for (qsizetype i = 0; i < toml->lines.size(); ++i) {
        if (!toml->standalone[i]) {
            continue;
        }
        const QString content = contentOf(toml->lines[i]);
        // Each header starts a new table, so this both enters and leaves [features].
        if (const auto header = headerOf(content)) {
            inFeatures = isFeaturesTable(header);
            continue;
        }
        if (!inFeatures) {
            continue;
        }
        const KeyValue kv = keyValueOf(content);
        // The first such key with a value decides, and later ones are not looked at. A trailing
        // comment is already off, so `hooks = true # note` compares as "true".
        if (isHooksKey(kv.key) && kv.value) {
            return kv.value->toLower() == QLatin1String("true");
        }
    }
    return false;
}

// Works on text alone. It returns its input unchanged when the switch is already on, when the
// lines cannot be told apart, or when the old value spans lines; enableHooksFeature() rules out
// the first case beforehand and reports the other two.
QString withHooksFeatureEnabled(const QString& config) {
    if (hooksFeatureEnabled(config)) {
        return config;
    }
    const auto toml = tomlLines(config);
    if (!toml) {
        return config;  // unsure where its strings end: left as it is
    }
    QStringList lines = toml->lines;
    qsizetype header = -1;
    // The table's body runs from header + 1 up to, not including, `end`, which stays at the end of
    // the file when no other header follows.
    qsizetype end = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!toml->standalone[i]) {
            continue;
        }
        const auto found = headerOf(contentOf(lines[i]));
        if (!found) {
            continue;
        }
        if (isFeaturesTable(found)) {
            header = i;  // a repeated header before any other moves the table's start
        } else if (header >= 0) {
            end = i;
            break;
        }
    }
    if (header >= 0) {
        for (qsizetype i = header + 1; i < end; ++i) {
            if (toml->standalone[i] && isHooksKey(keyValueOf(contentOf(lines[i])).key)) {
                if (i + 1 < lines.size() && !toml->standalone[i + 1]) {
                    return config;  // its value goes on below: replacing the line would break the file
                }
                // Replaces the whole line, including a comment that stood on it.
                lines[i] = kHooksOn;
                return lines.join(QLatin1Char('\n'));
            }
        }
        // Right below the header the key is sure to belong to [features], ahead of any header that
        // follows.
        lines.insert(header + 1, kHooksOn);
        return lines.join(QLatin1Char('\n'));
    }
    // split() gives at least one element, so last() exists even for an empty config. Both "a = 1"
    // and "a = 1\n" end up as "a = 1\n\n[features]\nhooks = true", with one blank line between.
    if (!lines.last().isEmpty()) {
        lines << QString();
    }
    lines << QStringLiteral("[features]") << kHooksOn;
    return lines.join(QLatin1Char('\n'));
}

bool featuresTableWouldClash(const QString& config) {
    const auto toml = tomlLines(config);
    if (!toml) {
        // Not reported as a clash: enableHooksFeature() then finds the text unchanged and gives
        // its own message for unclear structure.
        return false;
    }
    // Only keys above the first header belong to the root; a `features` key further down is part
    // of another table.
    bool atRoot = true;
    for (qsizetype i = 0; i < toml->lines.size(); ++i) {
        if (!toml->standalone[i]) {
            continue;
        }
        const QString content = contentOf(toml->lines[i]);
        if (const auto header = headerOf(content)) {
            atRoot = false;
            if (header->arrayOfTables && header->name == QStringList{kFeatures}) {
                return true;
            }
            continue;
        }
        // Catches `features = { ... }` and dotted keys such as `features.x = 1`. Each already
        // defines the table, and TOML does not allow a [features] header to define it again.
        if (atRoot && !content.isEmpty() && keyValueOf(content).value &&
            keyParts(keyValueOf(content).key).first() == kFeatures) {
            return true;
        }
    }
    return false;
}

Result<void> enableHooksFeature() {
    const QString path = configPath();
    const auto text = readConfig(path);
    if (!text) {
        return Error{ErrorSource::file, 0,
                     QStringLiteral("cannot read %1 as UTF-8 text of at most %2 MB; left as it is")
                         .arg(path)
                         .arg(kMaxAgentFileBytes >> 20)};
    }
    if (hooksFeatureEnabled(*text)) {
        return {};
    }
    // Has to come before the edit, which would find no [features] table and append one.
    if (featuresTableWouldClash(*text)) {
        return Error{ErrorSource::connector, 0,
                     QStringLiteral(
                         "%1 defines \"features\" outside a [features] table; add hooks = true there by hand")
                         .arg(path)};
    }
    const QString changed = withHooksFeatureEnabled(*text);
    if (changed == *text) {
        // Not on, yet nothing could be changed: where its strings or values end is unclear.
        return Error{
            ErrorSource::connector, 0,
            QStringLiteral("cannot tell where the strings or values of %1 end; add hooks = true under "
                           "[features] by hand")
                .arg(path)};
    }
    if (!writeForeignFileAtomic(path, changed.toUtf8())) {
        return Error{ErrorSource::file, 0, QStringLiteral("cannot write %1").arg(path)};
    }
    return {};
}

QJsonObject withHooksAdded(const QJsonObject& settings) {
    const QString cmd = command();
    return ClaudeStyleHookMerger::withGroupAdded(
        settings, eventNames(), cmd, Match::inside, [&cmd](const QString& event) {
            const QJsonObject entry{
                {QStringLiteral("type"), QStringLiteral("command")},
                {QStringLiteral("command"), cmd},
                {QStringLiteral("timeout"), 5},
                {QStringLiteral("statusMessage"), QStringLiteral("Orvik 正在同步 Codex 事件")}};
            QJsonObject group{{kHooksKey, QJsonArray{entry}}};
            // Only this event's group carries a matcher; the others hold the "hooks" list alone.
            if (event == QLatin1String("PermissionRequest")) {
                group.insert(QStringLiteral("matcher"), QStringLiteral("*"));
            }
            return group;
        });
}

QJsonObject withHooksRemoved(const QJsonObject& settings) {
    return ClaudeStyleHookMerger::withEntriesRemoved(settings, eventNames(), command(),
                                                     ClaudeStyleHookMerger::Removal::entries);
}

bool isConnected() {
    const QJsonObject settings = ClaudeConnector::readSettingsForTest(hooksPath());
    const QJsonValue stop = settings.value(kHooksKey).toObject().value(QStringLiteral("Stop"));
    if (!stop.isArray() || !ClaudeStyleHookMerger::groupsContain(stop.toArray(), command(), Match::inside)) {
        return false;
    }
    // Both halves are needed: entries in the hooks file and the switch in the config. An
    // unreadable config is treated as empty, so it reads as off.
    return hooksFeatureEnabled(readConfig(configPath()).value_or(QString()));
}

Result<void> connect() {
    if (auto installed = HookScript::install(); !installed) {
        return installed.error();
    }
    // The feature switch is only turned on for hooks that can be added.
    if (auto addable = ClaudeConnector::checkSettings(hooksPath(), eventNames()); !addable) {
        return addable;
    }
    if (auto enabled = enableHooksFeature(); !enabled) {
        return enabled;
    }
    // Reads the hooks file again instead of reusing the checked content, so the change applies to
    // what is on disk now.
    return ClaudeConnector::updateSettings(hooksPath(), withHooksAdded, eventNames());
}

Result<void> disconnect() {
    // Only the hooks file is changed; the switch in the config stays on.
    return ClaudeConnector::updateSettings(hooksPath(), withHooksRemoved);
}

}  // namespace orvik::CodexConnector
