#pragma once

#include "monitor/LiveQuotaProbing.h"

namespace orvik {

// Runs `claude /usage` and reads the session and weekly used percentages from its text. The plan is
// "claude-cli"; reset times are never read from the tool.
class ClaudeCLIProbe final : public LiveQuotaProbing {
public:
    QString providerId() const override { return QStringLiteral("claude"); }
    // Whether the tool is found, whatever ORVIK_DISABLE_CLI_PROBES says.
    bool isAvailable() const override;
    std::optional<LiveRateLimit> probe() const override;
};

}  // namespace orvik
