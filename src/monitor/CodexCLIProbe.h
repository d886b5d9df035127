#pragma once

#include "monitor/LiveQuotaProbing.h"

namespace orvik {

// Codex reports its quota only into its session files. When they hold no reading yet, running the tool once
// (with "--help") may make it write one, so the files are read again afterwards.
class CodexCLIProbe final : public LiveQuotaProbing {
public:
    QString providerId() const override { return QStringLiteral("codex"); }
    bool isAvailable() const override;
    std::optional<LiveRateLimit> probe() const override;
};

}  // namespace orvik
