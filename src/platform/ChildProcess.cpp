#include "platform/ChildProcess.h"

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <csignal>
#include <limits>

namespace orvik::ChildProcess {

namespace {

// The child leads its own process group (see the modifier below), so helpers it spawned go down with it.
void signalGroup(qint64 pid, int sig) {
    if (pid <= 0) {
        return;
    }
    if (::kill(-pid_t(pid), sig) != 0) {
        ::kill(pid_t(pid), sig);
    }
}

void limit(int resource, qint64 value) {
    if (value > 0) {
        const rlimit bound{rlim_t(value), rlim_t(value)};
        ::setrlimit(resource, &bound);
    }
}

int remainingMs(const QDeadlineTimer& deadline) {
    const qint64 left = deadline.remainingTime();
    return int(std::clamp<qint64>(left, 0, std::numeric_limits<int>::max()));
}

}  // namespace

std::optional<ChildOutput> run(const QString& program, const QStringList& arguments,
                               std::chrono::milliseconds timeout, const QStringList& removeEnvironment,
                               std::chrono::milliseconds terminateGrace, const Limits& limits) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : removeEnvironment) {
        env.remove(name);
    }
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    // Between fork and exec only async-signal-safe calls: setrlimit is one.
    process.setChildProcessModifier([limits] {
        ::setpgid(0, 0);
        limit(RLIMIT_AS, limits.addressSpaceBytes);
        limit(RLIMIT_CPU, limits.cpuSeconds);
        limit(RLIMIT_FSIZE, limits.fileBytes);
        // A child ended at its CPU limit would otherwise leave a core file as large as its memory.
        if (limits.addressSpaceBytes > 0 || limits.cpuSeconds > 0) {
            const rlimit none{0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
        }
    });

    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        return std::nullopt;
    }
    const qint64 pid = process.processId();

    // waitForFinished reads both pipes into QProcess's buffers while it waits.
    const QDeadlineTimer deadline(timeout);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        process.waitForFinished(std::max(1, remainingMs(deadline)));
    }

    if (process.state() != QProcess::NotRunning) {
        signalGroup(pid, SIGTERM);
        const QDeadlineTimer grace(terminateGrace);
        while (process.state() != QProcess::NotRunning && !grace.hasExpired()) {
            process.waitForFinished(std::max(1, remainingMs(grace)));
        }
        // A child that ended on the request was reaped inside waitForFinished: its pid, and with it the group
        // id, may already belong to another process, so only a child still running gets the kill.
        if (process.state() != QProcess::NotRunning) {
            signalGroup(pid, SIGKILL);
        }
        while (process.state() != QProcess::NotRunning) {
            process.waitForFinished(-1);
        }
        return std::nullopt;
    }

    ChildOutput out;
    out.standardOutput = process.readAllStandardOutput();
    out.standardError = process.readAllStandardError();
    out.crashed = process.exitStatus() == QProcess::CrashExit;
    out.exitCode = out.crashed ? -1 : process.exitCode();
    return out;
}

}  // namespace orvik::ChildProcess
