#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace orvik {

// How an agent's events can reach the program.
enum class SourceEventCapability { hooks, heuristic, none };

// One coding agent the monitor knows. Plain data: per-agent behaviour lives in SourceUsageDispatch.
struct SourceAdapter {
    QString id;             // stable key: DetectedAgent ids, live-quota map keys, settings rows
    QString name;           // display name
    QString probeRelative;  // below the home folder; its existence marks the agent as present
    SourceEventCapability eventCapability = SourceEventCapability::none;
    bool contributesUsage = false;

    // Rows are the same agent when their ids match; the other fields take no part.
    bool operator==(const SourceAdapter& other) const { return id == other.id; }
};

namespace SourceRegistry {

// The eight known agents, in display order: claude, codex, gemini, qwen, iflow, opencode, cursor, copilot.
const QList<SourceAdapter>& all();
// {"claude", "codex"}.
const QSet<QString>& primaryIDs();
// The rows of all() whose id is primary, in table order.
QList<SourceAdapter> primary();
// The first row with this id.
std::optional<SourceAdapter> adapter(const QString& id);
// The primary rows whose probe path exists below `home` (file or folder; links followed), in table order.
QList<SourceAdapter> detected(const QString& home);

}  // namespace SourceRegistry
}  // namespace orvik
