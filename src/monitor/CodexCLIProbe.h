#pragma once

#include "monitor/LiveQuotaProbing.h"

namespace orvik {

class UsageCache;

// Codex reports its quota only into its session files. When they hold no reading yet, running the tool once
// (with "--help") may make it write one, so the files are read again afterwards.
// The session files are read through the caller's usage cache when it hands one over.
class CodexCLIProbe final : public LiveQuotaProbing {
public:
    explicit CodexCLIProbe(UsageCache* cache = nullptr) : cache_(cache) {}

    QString providerId() const override { return QStringLiteral("codex"); }
    bool isAvailable() const override;
    std::optional<LiveRateLimit> probe() const override;

private:
    UsageCache* cache_;
};

}  // namespace orvik
