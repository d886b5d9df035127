#pragma once

#include <QString>

#include "monitor/SourceRegistry.h"
#include "monitor/TokenEvent.h"

namespace orvik {

class UsageCache;

namespace SourceUsageDispatch {

// The agent's priced usage events of the last `sinceHours`, from the reader that fits it: the session-log
// readers for Claude Code and Codex, the generic reader for the others; nothing for an agent that contributes
// no usage or an id outside the registry. Blocking: call it off the main thread. The session-log readers
// read through `cache` when given (see UsageCache).
TokenEvents events(const SourceAdapter& source, const QString& home, double sinceHours,
                   UsageCache* cache = nullptr);

}  // namespace SourceUsageDispatch
}  // namespace orvik
