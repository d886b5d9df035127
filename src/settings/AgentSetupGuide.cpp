/*
 * Joins a fixed list of agent ids with the known sources and the detected agents, giving one guide
 * per agent in list order. The same list supplies the configuration path shown for an id; nothing
 * here opens or changes a file.
 */
#include "settings/AgentSetupGuide.h"

#include <QFileInfo>

namespace orvik {

namespace {

struct GuidedAgent {
    const char* id;
    const char* hookPath;
};

constexpr GuidedAgent kGuided[] = {
    {"claude", "~/.claude/settings.json"},
    {"codex", "~/.codex/hooks.json"},
    {"cursor", "~/.cursor/hooks.json"},
};

}  // namespace

QList<AgentSetupGuide> guidedAdapters(const QList<DetectedAgent>& detected, const QString& home) {
    QList<AgentSetupGuide> guides;
    for (const GuidedAgent& guided : kGuided) {
        const auto adapter = SourceRegistry::adapter(QString::fromLatin1(guided.id));
        if (!adapter) {
            continue;
        }
        AgentSetupGuide guide{*adapter, std::nullopt, false};
        for (const DetectedAgent& agent : detected) {
            if (agent.id == adapter->id) {
                guide.agent = agent;
                break;
            }
        }
        // A detected agent settles the question by short circuit; the file system is asked only
        // for the others, at home plus "/" plus the probe path.
        guide.presentOnDisk =
            guide.agent.has_value() || QFileInfo::exists(home + QLatin1Char('/') + adapter->probeRelative);
        guides << guide;
    }
    return guides;
}

QString agentHookPath(const QString& agentId) {
    for (const GuidedAgent& guided : kGuided) {
        if (agentId == QLatin1String(guided.id)) {
            return QString::fromLatin1(guided.hookPath);
        }
    }
    return {};
}

}  // namespace orvik
