#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace orvik {

// What a child process left behind once it ended on its own.
struct ChildOutput {
    QByteArray standardOutput;
    QByteArray standardError;
    int exitCode = -1;
    bool crashed = false;
};

// Runs outside tools (agent command-line tools, usage helpers) from a background thread. The program is
// started by path with an argument list, never through a shell; standard input is the null device. Both
// output pipes are drained while the child runs, so a chatty child cannot stall on a full pipe. At the
// deadline the child's whole process group gets the terminate request, then, after a grace period and only
// when the child has not ended by then, the kill; the child is always reaped.
namespace ChildProcess {

// What the child may take, set (as resource limits) before its program starts; 0 leaves one as it is. Past
// its address space an allocation fails; past its CPU time, or writing a file past its size, it is ended
// (and leaves no core file).
struct Limits {
    qint64 addressSpaceBytes = 0;
    int cpuSeconds = 0;
    qint64 fileBytes = 0;
};

// Blocks the calling thread. None when the program cannot be started or outlives `timeout`.
// `removeEnvironment` names variables left out of the child's copy of this process's environment.
std::optional<ChildOutput> run(const QString& program, const QStringList& arguments,
                               std::chrono::milliseconds timeout, const QStringList& removeEnvironment = {},
                               std::chrono::milliseconds terminateGrace = std::chrono::milliseconds(1000),
                               const Limits& limits = {});

}  // namespace ChildProcess
}  // namespace orvik
