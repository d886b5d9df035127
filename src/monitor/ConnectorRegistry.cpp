/*
 * Puts the separate connector namespaces behind the one AgentConnector interface. Each adapter
 * holds a table of function pointers and forwards every virtual call to it, keeping no connection
 * state of its own. The adapters are built once, on first use, and lookup by id is a linear search
 * through that same list.
 */
#include "monitor/ConnectorRegistry.h"

#include "monitor/ClaudeConnector.h"
#include "monitor/CodexConnector.h"
#include "monitor/CursorConnector.h"
#include "monitor/GeminiConnector.h"

namespace orvik::ConnectorRegistry {

namespace {

// The connectors keep their own free functions (the rest of the program calls them by name); this gives each
// the one interface.
class FunctionConnector final : public AgentConnector {
public:
    // Filled by position, so the order matters: `connect` and `disconnect` have the same type, and
    // swapping them would still compile. `id` is kept as a bare pointer and must outlive the
    // adapter, as a string literal does.
    struct Functions {
        const char* id;
        QString (*configPath)();
        bool (*isConnected)();
        Result<void> (*connect)();
        Result<void> (*disconnect)();
    };

    explicit FunctionConnector(Functions f) : f_(f) {}

    QString id() const override { return QString::fromLatin1(f_.id); }
    QString configPath() const override { return f_.configPath(); }
    bool isConnected() const override { return f_.isConnected(); }
    Result<void> connect() const override { return f_.connect(); }
    Result<void> disconnect() const override { return f_.disconnect(); }

private:
    Functions f_;
};

}  // namespace

const QList<const AgentConnector*>& all() {
    // The cast picks the overload without parameters, since a bare function name would not say
    // which one is meant.
    static const FunctionConnector claude({"claude", &ClaudeConnector::settingsPath,
                                           static_cast<bool (*)()>(&ClaudeConnector::isConnected),
                                           &ClaudeConnector::connect, &ClaudeConnector::disconnect});
    // The path reported for Codex is its hooks file, not the config.toml that
    // CodexConnector::configPath() names.
    static const FunctionConnector codex({"codex", &CodexConnector::hooksPath, &CodexConnector::isConnected,
                                          &CodexConnector::connect, &CodexConnector::disconnect});
    static const FunctionConnector gemini({"gemini", &GeminiConnector::settingsPath,
                                           &GeminiConnector::isConnected, &GeminiConnector::connect,
                                           &GeminiConnector::disconnect});
    static const FunctionConnector cursor({"cursor", &CursorConnector::hooksPath,
                                           static_cast<bool (*)()>(&CursorConnector::isConnected),
                                           &CursorConnector::connect, &CursorConnector::disconnect});
    static const QList<const AgentConnector*> list{&claude, &codex, &gemini, &cursor};
    return list;
}

// The match is exact and case-sensitive, so "Codex" finds nothing. The result points to a static
// object: callers must not delete it.
const AgentConnector* connector(const QString& agentId) {
    for (const AgentConnector* c : all()) {
        if (c->id() == agentId) {
            return c;
        }
    }
    return nullptr;
}

}  // namespace orvik::ConnectorRegistry
