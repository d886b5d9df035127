/*
 * Tries the session files first, starts the tool only when they give nothing, then reads them
 * again through the same cache.
 */
#include "monitor/CodexCLIProbe.h"

#include <QDir>

#include "monitor/CodexUsageReader.h"
#include "monitor/ProbeCLI.h"

namespace orvik {

namespace {

constexpr double kTimeoutSec = 5.0;

}  // namespace

bool CodexCLIProbe::isAvailable() const {
    return ProbeCLI::locate(QStringLiteral("codex")).has_value();
}

std::optional<LiveRateLimit> CodexCLIProbe::probe() const {
    if (auto reading = CodexUsageReader::latest(QDir::homePath(), cache_)) {
        return reading;
    }
    // Checked only after the first read, so turning probes off still leaves readings from files.
    if (!ProbeCLI::enabled()) {
        return std::nullopt;
    }
    const auto tool = ProbeCLI::locate(QStringLiteral("codex"));
    if (!tool) {
        return std::nullopt;
    }
    // The output and any failure are ignored; only the second read decides.
    ProbeCLI::run(*tool, {QStringLiteral("--help")}, kTimeoutSec);
    return CodexUsageReader::latest(QDir::homePath(), cache_);
}

}  // namespace orvik
