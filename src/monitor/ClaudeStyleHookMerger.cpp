/*
 * Edits the hook lists of a settings object in memory and answers whether a command is in them.
 * Adding and removing both walk the given events, rebuild each event's list on a copy and put the
 * result back under "hooks". Lookups go from the list to its groups and from a group to its
 * entries, and end in one exact comparison of the command string. Match and Removal decide whether
 * an element's own "command" counts besides its entries. Values of an unexpected kind are passed
 * over or copied through unchanged.
 */
#include "monitor/ClaudeStyleHookMerger.h"

namespace orvik::ClaudeStyleHookMerger {

namespace {

const QString kHooks = QStringLiteral("hooks");
const QString kCommand = QStringLiteral("command");

bool hasCommand(const QJsonObject& o, const QString& command) {
    // The comparison is exact, including case and spaces, and a "command" that is not a string
    // never matches.
    const QJsonValue v = o.value(kCommand);
    return v.isString() && v.toString() == command;
}

}  // namespace

QJsonObject commandEntry(const QString& command) {
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("command")}, {kCommand, command}};
}

bool holds(const QJsonObject& group, const QString& command, Match match) {
    // Looked at before the "hooks" list, so a flat element such as {"command": "x"} can match
    // although it has no list at all.
    if (match == Match::insideOrOwn && hasCommand(group, command)) {
        return true;
    }
    const QJsonValue entries = group.value(kHooks);
    if (!entries.isArray()) {
        return false;
    }
    for (const QJsonValue& entry : entries.toArray()) {
        if (entry.isObject() && hasCommand(entry.toObject(), command)) {
            return true;
        }
    }
    return false;
}

bool groupsContain(const QJsonArray& groups, const QString& command, Match match) {
    for (const QJsonValue& group : groups) {
        if (group.isObject() && holds(group.toObject(), command, match)) {
            return true;
        }
    }
    return false;
}

bool groupsContain(const QJsonArray& groups, const QString& command) {
    return groupsContain(groups, command, Match::insideOrOwn);
}

std::optional<QString> shapeProblem(const QJsonObject& settings, const QStringList& events) {
    const QJsonValue hooks = settings.value(kHooks);
    // Undefined means the key is absent. A JSON null is present and not an object, so {"hooks":
    // null} is reported as a problem.
    if (hooks.isUndefined()) {
        return std::nullopt;
    }
    if (!hooks.isObject()) {
        return QStringLiteral("\"hooks\" is not an object");
    }
    for (const QString& event : events) {
        const QJsonValue list = hooks.toObject().value(event);
        if (!list.isUndefined() && !list.isArray()) {
            return QStringLiteral("\"hooks\".\"%1\" is not a list").arg(event);
        }
    }
    return std::nullopt;
}

QJsonObject withGroupAdded(const QJsonObject& settings, const QStringList& events, const QString& command,
                           Match match, const GroupMaker& makeGroup) {
    const QJsonValue present = settings.value(kHooks);
    // Uses the same test as shapeProblem(), so whatever that reports for "hooks" comes back from
    // here unchanged.
    if (!present.isUndefined() && !present.isObject()) {
        return settings;
    }
    QJsonObject hooks = present.toObject();
    for (const QString& event : events) {
        const QJsonValue list = hooks.value(event);
        if (!list.isUndefined() && !list.isArray()) {
            continue;
        }
        // An absent event gives an empty array here, so its list starts with our group alone.
        QJsonArray groups = list.toArray();
        // This check makes adding repeatable: a second run finds the command and appends nothing.
        if (!groupsContain(groups, command, match)) {
            groups.append(makeGroup(event));
        }
        hooks.insert(event, groups);
    }
    QJsonObject out = settings;
    out.insert(kHooks, hooks);
    return out;
}

QJsonObject withEntriesRemoved(const QJsonObject& settings, const QStringList& events, const QString& command,
                               Removal removal) {
    if (!settings.value(kHooks).isObject()) {
        return settings;
    }
    QJsonObject hooks = settings.value(kHooks).toObject();
    for (const QString& event : events) {
        const QJsonValue list = hooks.value(event);
        if (!list.isArray()) {
            continue;
        }
        QJsonArray kept;
        // Example: with groups [ours, other] and [ours] under "Stop", the first is kept as [other]
        // and the second is dropped because nothing remains in it.
        for (const QJsonValue& value : list.toArray()) {
            if (!value.isObject()) {
                kept.append(value);
                continue;
            }
            QJsonObject group = value.toObject();
            // The whole element goes before its entries are looked at. With Removal::entries an
            // own "command" is ignored and only the list below is filtered.
            if (removal != Removal::entries && hasCommand(group, command)) {
                continue;
            }
            const QJsonValue entries = group.value(kHooks);
            if (!entries.isArray()) {
                kept.append(group);
                continue;
            }
            QJsonArray remaining;
            for (const QJsonValue& entry : entries.toArray()) {
                if (!(entry.isObject() && hasCommand(entry.toObject(), command))) {
                    remaining.append(entry);
                }
            }
            // An element whose list was empty beforehand goes as well. The exception keeps a flat
            // element that still has a "command" key; by this point that command is not ours,
            // since ours was dropped above.
            if (remaining.isEmpty() && !(removal == Removal::entriesAndFlat && group.contains(kCommand))) {
                continue;
            }
            group.insert(kHooks, remaining);
            kept.append(group);
        }
        // Removing the key rather than storing an empty list lets the check after the loop see
        // when "hooks" itself has become empty.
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

QJsonObject withAdded(const QJsonObject& settings, const QStringList& events, const QString& command) {
    return withGroupAdded(settings, events, command, Match::insideOrOwn, [&command](const QString&) {
        return QJsonObject{{kHooks, QJsonArray{commandEntry(command)}}};
    });
}

QJsonObject withRemoved(const QJsonObject& settings, const QStringList& events, const QString& command) {
    return withEntriesRemoved(settings, events, command, Removal::entriesAndOwn);
}

bool isConnected(const QJsonObject& settings, const QStringList& stopKeys, const QString& command) {
    const QJsonObject hooks = settings.value(kHooks).toObject();
    for (const QString& key : stopKeys) {
        const QJsonValue groups = hooks.value(key);
        // One matching key is enough, so the order of `stopKeys` does not affect the answer.
        if (groups.isArray() && groupsContain(groups.toArray(), command, Match::insideOrOwn)) {
            return true;
        }
    }
    return false;
}

}  // namespace orvik::ClaudeStyleHookMerger
