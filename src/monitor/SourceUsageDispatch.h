#pragma once

#include <QString>

#include "monitor/SourceRegistry.h"
#include "monitor/TokenEvent.h"

namespace orvik {

namespace SourceUsageDispatch {

// The agent's priced usage events of the last `sinceHours`, from the reader that fits it: the session-log
// readers for Claude Code and Codex, the generic reader for the others; nothing for an agent that contributes
// no usage or an id outside the registry. Blocking: call it off the main thread.
TokenEvents events(const SourceAdapter& source, const QString& home, double sinceHours);

}  // namespace SourceUsageDispatch
}  // namespace orvik
