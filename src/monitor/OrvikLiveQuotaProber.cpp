/*
 * Merges quota readings from three sources into one map keyed by agent id. Sources are asked in
 * order of precedence, and the later ones insert only ids that are still missing. Tool readings
 * pass through a process-wide cache: a fresh entry spares the run, and a successful run replaces
 * the entry. Each cache access takes the lock briefly and copies the reading in or out.
 */
#include "monitor/OrvikLiveQuotaProber.h"

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <memory>
#include <optional>

#include "monitor/ClaudeCLIProbe.h"
#include "monitor/CodexCLIProbe.h"
#include "monitor/CodexUsageReader.h"
#include "monitor/ProbeCLI.h"
#include "monitor/QuotaProbe.h"
#include "platform/Clock.h"

namespace orvik::OrvikLiveQuotaProber {

namespace {

constexpr qint64 kFreshMs = 150 * 1000;

struct CachedReading {
    LiveRateLimit limit;
    qint64 storedMs = 0;
};

struct Cache {
    QMutex lock;
    QHash<QString, CachedReading> entries;
};

// A function-local static is built on first use, and the language makes that safe when several
// threads arrive at once.
Cache& cache() {
    static Cache instance;
    return instance;
}

std::optional<LiveRateLimit> freshCached(const QString& id) {
    Cache& c = cache();
    QMutexLocker locker(&c.lock);
    const auto it = c.entries.constFind(id);
    // An entry expires at exactly 150,000 ms: an age of 149,999 still counts as fresh. Stale
    // entries stay in place until a new reading overwrites them or the cache is cleared.
    if (it == c.entries.constEnd() || Clock::shared().nowMs() - it->storedMs >= kFreshMs) {
        return std::nullopt;
    }
    return it->limit;
}

void store(const QString& id, const LiveRateLimit& limit) {
    Cache& c = cache();
    QMutexLocker locker(&c.lock);
    c.entries.insert(id, {limit, Clock::shared().nowMs()});
}

}  // namespace

QMap<QString, LiveRateLimit> liveMap(bool includeCaut, UsageCache* usageCache) {
    QMap<QString, LiveRateLimit> result;
    if (auto codex = CodexUsageReader::latest(QDir::homePath(), usageCache)) {
        result.insert(QStringLiteral("codex"), *codex);
    }

    if (ProbeCLI::enabled()) {
        const ClaudeCLIProbe claude;
        const CodexCLIProbe codex(usageCache);
        for (const LiveQuotaProbing* probe :
             {static_cast<const LiveQuotaProbing*>(&claude), static_cast<const LiveQuotaProbing*>(&codex)}) {
            const QString id = probe->providerId();
            std::optional<LiveRateLimit> candidate = freshCached(id);
            if (!candidate && probe->isAvailable()) {
                // The lock is free while the tool runs; an overlapping call may probe too, the later store
                // wins.
                candidate = probe->probe();
                // A failed run leaves nothing in the cache, so the next call tries the tool again.
                if (candidate) {
                    store(id, *candidate);
                }
            }
            // QMap::insert would overwrite an existing value, so this check is what keeps the
            // earlier source's reading.
            if (candidate && !result.contains(id)) {
                result.insert(id, *candidate);
            }
        }
    }

    if (includeCaut) {
        const QMap<QString, LiveRateLimit> caut = QuotaProbe::cautLiveMap();
        for (auto it = caut.cbegin(); it != caut.cend(); ++it) {
            if (!result.contains(it.key())) {
                result.insert(it.key(), it.value());
            }
        }
    }
    return result;
}

void clearCache() {
    Cache& c = cache();
    QMutexLocker locker(&c.lock);
    c.entries.clear();
}

}  // namespace orvik::OrvikLiveQuotaProber
