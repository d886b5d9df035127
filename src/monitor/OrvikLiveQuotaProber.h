#pragma once

#include <QMap>
#include <QString>

#include "monitor/LiveRateLimit.h"

namespace orvik {

class UsageCache;

// The agents' official quota readings by agent id, from three sources in order of precedence: Codex's session
// files, the agents' command-line tools, and (on request) the outside usage tool; a later source only fills
// ids still missing. Successful tool readings are cached process-wide for 150 s behind one lock that is never
// held while a tool runs. Blocking (a cold call may wait for several tools): background threads only.
namespace OrvikLiveQuotaProber {

// Codex's session files are read through `cache` when given (see UsageCache).
QMap<QString, LiveRateLimit> liveMap(bool includeCaut, UsageCache* cache = nullptr);

// Forgets every cached tool reading (a fresh process starts this way).
void clearCache();

}  // namespace OrvikLiveQuotaProber
}  // namespace orvik
