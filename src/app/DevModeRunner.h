#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "app/DevModes.h"
#include "monitor/AgentScanner.h"
#include "monitor/LiveRateLimit.h"
#include "monitor/UsageStats.h"

namespace orvik {

struct HttpClients;
class PetStore;

// Runs one developer mode instead of the tray application: it does its one job, writes tagged lines to
// standard error and then reports the exit code.
namespace DevModeRunner {

// Makes the store that the render mode draws; the application object links it as it links its own.
using StoreMaker = std::function<std::unique_ptr<PetStore>()>;

// Starts the mode on the main thread, over the application's clients `http`; `finished` is called there once
// with the process's exit code: 0, or 1 when the mode made nothing (a picture, frame, strip or pet it could
// not make or write, a run without its key or its parts), for a mode this build does not have and for the
// render mode without `makeStore`. Modes that block do their work before returning; the DashScope modes run
// as main-thread tasks and ORVIK_SCAN scans on a worker thread, all reporting later.
void run(HttpClients& http, const DevModeSelection& selection, std::function<void(int exitCode)> finished,
         const StoreMaker& makeStore = {});

// Whether `selection` needs nothing of the application but a core application object (no display, no
// keychain, no HTTP clients): the usage scan. main() runs such a mode before the rest is built, which would
// cost it time and need a display.
bool runsWithoutShell(const DevModeSelection& selection);
// Starts such a mode; `finished` as in run(), always called from the event loop.
void runWithoutShell(const DevModeSelection& selection, std::function<void(int exitCode)> finished);

// The lines of the modes, apart from where they are written.

// ORVIK_CONNECT_TEST: connect twice and disconnect Claude Code's hooks, reporting through `log` (the texts
// without their "[CONNECT] " tag).
void connectTest(const std::function<void(const QString&)>& log);
// ORVIK_CODEX_LIMIT: the one "[CODEX] " line, newline included.
QString codexLimitLine(const std::optional<LiveRateLimit>& limit);
// ORVIK_SCAN: one "SCAN  " line per agent, then the "STATS window=" line and its continuation; each ends in a
// newline.
QStringList scanLines(const UsageSnapshot& snapshot, const UsageStats& stats);

}  // namespace DevModeRunner
}  // namespace orvik
