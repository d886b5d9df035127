#pragma once

#include <QList>
#include <QString>

#include "monitor/AgentConnector.h"

namespace orvik::ConnectorRegistry {

// The connectors of the agents that run our hooks, in SourceRegistry's order: claude, codex, gemini, cursor.
const QList<const AgentConnector*>& all();
// The connector of an agent id; nullptr for an agent whose hooks we do not register.
const AgentConnector* connector(const QString& agentId);

}  // namespace orvik::ConnectorRegistry
