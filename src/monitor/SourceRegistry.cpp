/*
 * Answers questions about the known agents from one fixed table. primary() filters all() through
 * primaryIDs(), and detected() narrows that result by looking at the disk, so an agent outside the
 * id set is not detected even when its folder exists. The table and the set are shared by
 * reference, while the other functions return copies of rows.
 */
#include "monitor/SourceRegistry.h"

#include <QFileInfo>

namespace orvik::SourceRegistry {

const QList<SourceAdapter>& all() {
    using C = SourceEventCapability;
    // Built once on the first call, which C++ guards against concurrent callers, and kept until
    // the program ends, so the returned reference stays valid.
    static const QList<SourceAdapter> table{
        {"claude", "Claude Code", ".claude/projects", C::hooks, true},
        {"codex", "Codex", ".codex/sessions", C::hooks, true},
        {"gemini", "Gemini CLI", ".gemini", C::hooks, true},
        {"qwen", "Qwen Code", ".qwen", C::heuristic, true},
        {"iflow", "iFlow", ".iflow", C::heuristic, true},
        {"opencode", "OpenCode", ".local/share/opencode", C::heuristic, true},
        {"cursor", "Cursor", ".cursor", C::hooks, true},
        {"copilot", "GitHub Copilot", ".copilot", C::none, false},
    };
    return table;
}

const QSet<QString>& primaryIDs() {
    static const QSet<QString> ids{QStringLiteral("claude"), QStringLiteral("codex")};
    return ids;
}

QList<SourceAdapter> primary() {
    QList<SourceAdapter> rows;
    for (const SourceAdapter& row : all()) {
        if (primaryIDs().contains(row.id)) {
            rows << row;
        }
    }
    return rows;
}

std::optional<SourceAdapter> adapter(const QString& id) {
    for (const SourceAdapter& row : all()) {
        if (row.id == id) {
            return row;
        }
    }
    return std::nullopt;
}

QList<SourceAdapter> detected(const QString& home) {
    QList<SourceAdapter> rows;
    for (const SourceAdapter& row : primary()) {
        // With the home "/home/me" the claude row tests "/home/me/.claude/projects". The disk is
        // asked on every call, so a folder created later is seen next time; a dangling link counts
        // as absent.
        if (QFileInfo::exists(home + QLatin1Char('/') + row.probeRelative)) {
            rows << row;
        }
    }
    return rows;
}

}  // namespace orvik::SourceRegistry
