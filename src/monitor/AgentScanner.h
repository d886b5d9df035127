#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "monitor/AgentAccount.h"
#include "monitor/LiveRateLimit.h"
#include "monitor/TokenEvent.h"

namespace orvik {

class UsageCache;

// A coding agent found on this machine, with its recent usage.
struct DetectedAgent {
    QString id;               // registry id ("claude", "codex")
    QString name;             // display name
    QString detectedPath;     // home + the registry row's probe path
    qint64 windowTokens = 0;  // billable tokens of the last 5 hours
    qint64 weekTokens = 0;    // billable tokens of the last 168 hours
    double cost = 0;          // US dollars of the last 5 hours only
    std::optional<AgentAccount> account;
    std::optional<LiveRateLimit> liveLimit;

    bool operator==(const DetectedAgent&) const = default;
};

// One picture of every installed agent.
struct UsageSnapshot {
    QList<DetectedAgent> agents;  // registry order
    TokenEvents events;           // every agent's events of the last 168 hours, agent after agent
    qint64 weekTokens = 0;        // sum of the agents' weekTokens

    bool operator==(const UsageSnapshot&) const = default;
};

namespace AgentScanner {

// Reads the logs, accounts and live quota of the agents below the user's home folder. Blocking and slow (it
// may run the agents' command-line tools), so it runs off the main thread; it never fails. With the caller's
// usage cache, the session logs are read only where they changed since the last snapshot with that cache.
UsageSnapshot snapshot(UsageCache* cache = nullptr);

}  // namespace AgentScanner
}  // namespace orvik
