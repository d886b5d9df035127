#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace orvik {

// Finding and running the agents' own command-line tools for their quota readings. Everything here blocks and
// runs on background threads only.
namespace ProbeCLI {

// False exactly when ORVIK_DISABLE_CLI_PROBES is "1"; read on every call.
bool enabled();

// The tool's executable: ORVIK_<TOOL>_PATH when it names an executable file, else the first match on PATH
// (a fixed list when PATH is unset; an empty PATH finds nothing).
std::optional<QString> locate(const QString& tool);

// Runs the tool by path with `args`, without the variables named in `envStrip`. Its standard output when not
// empty, else its standard error when not empty, else none; none as well when it cannot start or outlives
// `timeoutSec`. Output that is not valid UTF-8 counts as empty. The exit status is not looked at.
std::optional<QString> run(const QString& executable, const QStringList& args, double timeoutSec,
                           const QStringList& envStrip = {});

// The first executable file `name` in the ":"-separated `searchList`, empty parts skipped.
std::optional<QString> findInSearchList(const QString& name, const QString& searchList);
bool isExecutableFile(const QString& path);

}  // namespace ProbeCLI
}  // namespace orvik
