#pragma once

#include <QString>
#include <optional>

#include "monitor/LiveRateLimit.h"

namespace orvik {

// A source of an agent's live quota reading that runs the agent's own command-line tool.
class LiveQuotaProbing {
public:
    virtual ~LiveQuotaProbing() = default;
    // The agent id the probe reports for.
    virtual QString providerId() const = 0;
    virtual bool isAvailable() const = 0;
    // Blocking; none on any failure.
    virtual std::optional<LiveRateLimit> probe() const = 0;
};

}  // namespace orvik
