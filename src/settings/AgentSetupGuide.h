#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "monitor/AgentScanner.h"
#include "monitor/SourceRegistry.h"

namespace orvik {

// One coding agent as the agents page shows it: its row of the known sources, what the store detected of it,
// and whether it is on this machine at all.
struct AgentSetupGuide {
    SourceAdapter adapter;
    std::optional<DetectedAgent> agent;  // the store's detected entry with the same id
    bool presentOnDisk = false;          // detected, or something exists at the probe path under home

    const QString& id() const { return adapter.id; }
};

// The agents the page offers, in this order: Claude Code, Codex, Cursor; an id missing from the known sources
// is left out. `home` is the user's home folder. Looks at the file system on every call (existence only).
QList<AgentSetupGuide> guidedAdapters(const QList<DetectedAgent>& detected, const QString& home);

// The agent's configuration file as the page names it: a fixed text, also when an environment variable moves
// the real file.
QString agentHookPath(const QString& agentId);

}  // namespace orvik
