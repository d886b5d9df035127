/*
 * Puts something at a path that a careless reader would hang on or read without end, and runs work
 * in a forked child with bounded memory and time. The child limits its address space, does the
 * work and sends two measurements through a pipe before it exits. The parent polls for that exit,
 * kills the child at the deadline, and reads the pipe only when the child exited by itself.
 */
#include "support/HostileFile.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <thread>

#include "support/PeakMemory.h"

namespace orvik::test {

namespace {

constexpr qint64 kOversized = 64LL << 20;

// The process's address space in bytes, from /proc/self/status; 0 when unknown.
rlim_t addressSpace() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:")) {
            // A line such as "VmSize:   2000 kB" loses its label with mid(7), and 2000 * 1024
            // gives the bytes.
            return rlim_t(line.mid(7).trimmed().split(' ').value(0).toULongLong()) * 1024;
        }
    }
    return 0;
}

}  // namespace

const char* hostileName(Hostile kind) {
    switch (kind) {
        case Hostile::pipe:
            return "a named pipe";
        case Hostile::endlessDevice:
            return "a link to /dev/zero";
        case Hostile::oversized:
            return "an oversized file";
    }
    return "?";
}

bool makeHostile(Hostile kind, const QString& path, qint64 limit, const QByteArray& head) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    // mkfifo() and link() fail on a name that is taken, so an earlier file has to go first.
    QFile::remove(path);
    switch (kind) {
        case Hostile::pipe:
            return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
        case Hostile::endlessDevice:
            return QFile::link(QStringLiteral("/dev/zero"), path);
        case Hostile::oversized: {
            QFile file(path);
            // Growing by resize() writes no data, so the file can be large yet quick to make. It
            // always ends up past the limit: a limit of 100 MiB gives 100 MiB and one byte, a
            // small one gives 64 MiB.
            return file.open(QIODevice::WriteOnly) && file.write(head) == head.size() &&
                   file.resize(std::max(limit + 1, kOversized));
        }
    }
    return false;
}

ChildRun runInChild(const std::function<int()>& work, std::chrono::milliseconds deadline, qint64 growth) {
    int report[2];
    if (::pipe(report) != 0) {
        return {};
    }
    const rlim_t space = addressSpace();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return {};
    }
    if (child == 0) {
        ::close(report[0]);
        if (space > 0) {
            // The limit covers what is mapped already, so the growth goes on top: 500 MiB in use
            // and a growth of 100 MiB give 600 MiB.
            const rlimit limit{space + rlim_t(growth), space + rlim_t(growth)};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        const PeakMemory peak;
        int value = 255;
        // Nothing may leave the child but its exit: an exception (memory running out) caught by the test
        // framework would run the rest of the tests a second time in here.
        try {
            value = work();
        } catch (...) {
            ::_exit(255);
        }
        rusage children{};
        // The second number is the largest resident size among the processes that the work itself
        // started and waited for; Linux gives it in KiB.
        const qint64 measured[2] = {
            peak.ok() ? peak.grownBytes() : 0,
            ::getrusage(RUSAGE_CHILDREN, &children) == 0 ? qint64(children.ru_maxrss) * 1024 : 0};
        (void)!::write(report[1], measured, sizeof measured);
        ::_exit(value & 0xff);
    }
    ::close(report[1]);
    ChildRun run;
    const auto end = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            run.finished = WIFEXITED(status);
            run.value = run.finished ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    qint64 measured[2] = {0, 0};
    // Two numbers fit into the pipe's buffer, so the child can write them and exit before anyone
    // reads. The parent closed its own writing end earlier, as that would keep read() waiting if
    // the child had exited without a report.
    if (run.finished && ::read(report[0], measured, sizeof measured) == sizeof measured) {
        run.grownBytes = measured[0];
        run.childrenPeakBytes = measured[1];
    }
    ::close(report[0]);
    return run;
}

}  // namespace orvik::test
