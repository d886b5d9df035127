/*
 * Checks that the connector list matches, in members and order, the registered sources whose
 * events come through hooks, and that looking up an id gives the very same connector object.
 */
#include <gtest/gtest.h>

#include "monitor/ConnectorRegistry.h"
#include "monitor/SourceRegistry.h"

using namespace orvik;

TEST(ConnectorRegistry, OneConnectorForEachAgentThatRunsOurHooks) {
    QStringList hookAgents;
    for (const SourceAdapter& adapter : SourceRegistry::all()) {
        if (adapter.eventCapability == SourceEventCapability::hooks) {
            hookAgents << adapter.id;
        }
    }
    QStringList ids;
    for (const AgentConnector* connector : ConnectorRegistry::all()) {
        ids << connector->id();
        EXPECT_EQ(ConnectorRegistry::connector(connector->id()), connector);
    }
    EXPECT_EQ(ids, hookAgents);
    // A known-looking or empty id without a connector gives null, so callers must check.
    EXPECT_EQ(ConnectorRegistry::connector("qwen"), nullptr);
    EXPECT_EQ(ConnectorRegistry::connector(""), nullptr);
}
