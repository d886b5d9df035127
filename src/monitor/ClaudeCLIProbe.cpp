/*
 * Locates the `claude` tool, runs its usage command under a time limit and turns the printed text
 * into a LiveRateLimit; a step that yields nothing ends the probe without a reading.
 */
#include "monitor/ClaudeCLIProbe.h"

#include "monitor/ClaudeUsageTextParser.h"
#include "monitor/ProbeCLI.h"

namespace orvik {

namespace {

constexpr double kTimeoutSec = 18.0;

}  // namespace

bool ClaudeCLIProbe::isAvailable() const {
    return ProbeCLI::locate(QStringLiteral("claude")).has_value();
}

std::optional<LiveRateLimit> ClaudeCLIProbe::probe() const {
    if (!ProbeCLI::enabled()) {
        return std::nullopt;
    }
    const auto tool = ProbeCLI::locate(QStringLiteral("claude"));
    if (!tool) {
        return std::nullopt;
    }
    // The tool must sign in with the user's own session, never with a token handed down to this program.
    const auto output =
        ProbeCLI::run(*tool, {QStringLiteral("/usage"), QStringLiteral("--allowed-tools"), QString()},
                      kTimeoutSec, {QStringLiteral("CLAUDE_CODE_OAUTH_TOKEN")});
    if (!output) {
        return std::nullopt;
    }
    const auto used = ClaudeUsageTextParser::parseUsedPercents(*output);
    // The session figure is required because it becomes primaryPct. A missing weekly figure does
    // not fail the probe but is passed on as 0, so a 0 there can also mean unknown.
    if (!used.session) {
        return std::nullopt;
    }
    LiveRateLimit limit;
    limit.primaryPct = *used.session;
    limit.weeklyPct = used.weekly.value_or(0);
    limit.plan = QStringLiteral("claude-cli");
    return limit;
}

}  // namespace orvik
