/*
 * Builds one usage snapshot: live limits are fetched once up front, then each detected agent's
 * events are loaded, filtered and summed into its own totals and the snapshot's. Account and live
 * limit are attached last, by agent id. The clock is read once here, so all agents share the same
 * window edge and the same cut-off for events dated ahead.
 */
#include "monitor/AgentScanner.h"

#include <QDir>

#include "monitor/AccountReader.h"
#include "monitor/OrvikLiveQuotaProber.h"
#include "monitor/SourceRegistry.h"
#include "monitor/SourceUsageDispatch.h"
#include "platform/Clock.h"

namespace orvik::AgentScanner {

namespace {

constexpr qint64 kWindowSeconds = 5 * 3600;
constexpr double kWeekHours = 168;

}  // namespace

UsageSnapshot snapshot(UsageCache* cache) {
    const QString home = QDir::homePath();
    const QDateTime now = Clock::shared().now();
    const QDateTime windowStart = now.addSecs(-kWindowSeconds);

    // Asked first, whether or not any agent is installed: it also warms the probe cache.
    const QMap<QString, LiveRateLimit> live = OrvikLiveQuotaProber::liveMap(true, cache);

    UsageSnapshot snap;
    for (const SourceAdapter& adapter : SourceRegistry::detected(home)) {
        // The readers keep what a log dates ahead (its time may still come); it is no usage of now.
        TokenEvents events = SourceUsageDispatch::events(adapter, home, kWeekHours, cache);
        // Dropped before the append and the sums below, so the snapshot's event list and both
        // token totals rest on the same events.
        events.removeIf(
            [nowMs = now.toMSecsSinceEpoch()](const TokenEvent& e) { return datedAhead(e, nowMs); });
        snap.events += events;

        DetectedAgent agent;
        agent.id = adapter.id;
        agent.name = adapter.name;
        agent.detectedPath = QDir(home).filePath(adapter.probeRelative);
        for (const TokenEvent& event : events) {
            agent.weekTokens = TokenCount::add(agent.weekTokens, event.billable);
            // The edge is inclusive: with now at 12:00, an event stamped exactly 07:00 still
            // counts towards the window.
            if (event.ts >= windowStart) {
                agent.windowTokens = TokenCount::add(agent.windowTokens, event.billable);
                agent.cost += event.cost;
            }
        }
        snap.weekTokens = TokenCount::add(snap.weekTokens, agent.weekTokens);
        if (adapter.id == QLatin1String("claude")) {
            agent.account = AccountReader::claude(home, cache);
        } else if (adapter.id == QLatin1String("codex")) {
            agent.account = AccountReader::codex(home, cache);
        }
        if (const auto it = live.constFind(adapter.id); it != live.constEnd()) {
            agent.liveLimit = *it;
        }
        snap.agents.append(agent);
    }
    return snap;
}

}  // namespace orvik::AgentScanner
