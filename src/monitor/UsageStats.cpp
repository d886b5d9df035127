/*
 * Turns a raw number or a percentage into a usage level; neither function keeps state.
 */
#include "monitor/UsageStats.h"

namespace orvik {

std::optional<UsageLevel> usageLevelFromRaw(int raw) {
    if (raw < 0 || raw > 3) {
        return std::nullopt;
    }
    return static_cast<UsageLevel>(raw);
}

UsageLevel usageLevelFor(qint64 usedPct) {
    // Tested from the top down: 94 fails here and becomes high below.
    if (usedPct > 94) {
        return UsageLevel::critical;
    }
    if (usedPct >= 85) {
        return UsageLevel::high;
    }
    if (usedPct >= 70) {
        return UsageLevel::warn;
    }
    return UsageLevel::normal;
}

}  // namespace orvik
