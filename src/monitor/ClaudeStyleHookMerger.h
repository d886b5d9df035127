#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace orvik {

// The hook shape that Claude Code, Gemini CLI and Codex share: settings["hooks"][event] is a list of groups,
// and a group's "hooks" list holds {"type": "command", "command": ...} entries. Only "hooks" and what lies
// below it is touched; every other key stays. All operations are pure: they return a changed copy.
//
// A list that mixes groups with values of other kinds keeps those values: they are the user's, and dropping
// the whole list for one odd element would lose every hook in it. Only the object elements are looked at.
namespace ClaudeStyleHookMerger {

// How a group may hold a command: in an entry of its "hooks" list only, or also as its own "command".
enum class Match { inside, insideOrOwn };

// What a removal takes out besides the command's entries inside groups.
enum class Removal {
    entries,        // nothing else (Claude Code, Codex, the permission guard)
    entriesAndOwn,  // also the groups whose own "command" is it (Gemini CLI)
    // also the flat elements whose own "command" is it; an element emptied of entries stays while it carries
    // a command of its own (Cursor)
    entriesAndFlat,
};

bool holds(const QJsonObject& group, const QString& command, Match match);
bool groupsContain(const QJsonArray& groups, const QString& command, Match match);

// The general rules, for the groups of Gemini CLI: a group holds the command inside or own.
QJsonObject withAdded(const QJsonObject& settings, const QStringList& events, const QString& command);
QJsonObject withRemoved(const QJsonObject& settings, const QStringList& events, const QString& command);
bool groupsContain(const QJsonArray& groups, const QString& command);
bool isConnected(const QJsonObject& settings, const QStringList& stopKeys, const QString& command);

// Building blocks for the connectors that vary the rules.
using GroupMaker = std::function<QJsonObject(const QString& event)>;
// For each event in order, appends makeGroup(event) unless a group there holds `command` by `match`. A value
// under "hooks" or under an event that is not of the expected kind is the user's and stays as it is, without
// our group; shapeProblem() tells a connect to refuse then.
QJsonObject withGroupAdded(const QJsonObject& settings, const QStringList& events, const QString& command,
                           Match match, const GroupMaker& makeGroup);
// Takes `command` out of the groups' entries under each event, and more as `removal` says; groups left
// without entries, events left without groups and an empty "hooks" go.
QJsonObject withEntriesRemoved(const QJsonObject& settings, const QStringList& events, const QString& command,
                               Removal removal);
// Why our groups cannot be added under `events` without replacing a value of the user's: "hooks" is there but
// not an object, or an event's value is there but not a list. None when they can.
std::optional<QString> shapeProblem(const QJsonObject& settings, const QStringList& events);
// {"type": "command", "command": command}
QJsonObject commandEntry(const QString& command);

}  // namespace ClaudeStyleHookMerger
}  // namespace orvik
