#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <csignal>

#include "platform/ChildProcess.h"
#include "support/Hang.h"

using namespace orvik;
using namespace std::chrono_literals;

namespace {

QString writeScript(const QTemporaryDir& dir, const QString& name, const QByteArray& body) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("#!/bin/sh\n" + body) < 0) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
    }
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

qint64 readPid(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
}

// Our own child is gone for good only once it was reaped: a zombie still answers kill(pid, 0).
bool reaped(qint64 pid) {
    return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

// A grandchild is reaped by init, which may be slow in a container; it must at least no longer run.
bool notRunningNow(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.size() > close + 2 && line.at(close + 2) == 'Z';
}

// The kill signal is delivered asynchronously; a loaded machine may take a moment to end the process.
bool notRunning(qint64 pid, std::chrono::milliseconds within = test::kHang) {
    QDeadlineTimer deadline(within);
    while (!notRunningNow(pid) && !deadline.hasExpired()) {
        QThread::msleep(10);
    }
    return notRunningNow(pid);
}

// The pids a test tool writes beside itself: its own ("<tool>.pid") and its helper's ("<tool>.helper").
struct Group {
    qint64 leader = 0;
    qint64 helper = 0;
};

// Runs a tool that outlives `timeout`; the run gives none. The tool has to be waiting, its traps set and its
// pid written, when the time is up, which a loaded machine may take longer than `timeout` to reach. A run
// where it was not (no pid, or, for a tool that ends on the terminate request, one that took the whole
// `grace`) is made again with ten times the time; the group's kill has ended what was left of it.
Group runOverdue(const QString& tool, std::chrono::milliseconds timeout, std::chrono::milliseconds grace,
                 bool endsOnTerminate) {
    for (;; timeout *= 10) {
        QFile::remove(tool + ".pid");
        QFile::remove(tool + ".helper");
        QElapsedTimer took;
        took.start();
        EXPECT_FALSE(ChildProcess::run(tool, {}, timeout, {}, grace));
        const Group group{readPid(tool + ".pid"), readPid(tool + ".helper")};
        const bool waited =
            group.leader > 0 && !(endsOnTerminate && took.elapsed() >= (timeout + grace).count());
        if (waited || timeout * 10 > test::kHang) {
            return group;
        }
    }
}

}  // namespace

TEST(ChildProcess, ArgumentsReachTheChildLiterallyAndStrippedVariablesAreGone) {
    QTemporaryDir dir;
    const QString tool = writeScript(dir, "echo args",
                                     "printf '%s|' \"$@\"; printf '%s' \"${ORVIK_TEST_SECRET-unset}\" >&2\n");
    qputenv("ORVIK_TEST_SECRET", "s3cret");

    const auto out = ChildProcess::run(tool, {"a b", "$HOME", "; rm -rf x", ""}, 30s, {"ORVIK_TEST_SECRET"});
    qunsetenv("ORVIK_TEST_SECRET");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->standardOutput, "a b|$HOME|; rm -rf x||");
    EXPECT_EQ(out->standardError, "unset");
    EXPECT_EQ(out->exitCode, 0);
}

TEST(ChildProcess, LargeOutputOnBothPipesDoesNotStall) {
    QTemporaryDir dir;
    const QString tool = writeScript(dir, "chatty",
                                     "head -c 1048576 /dev/zero | tr '\\0' o\n"
                                     "head -c 1048576 /dev/zero | tr '\\0' e >&2\n"
                                     "exit 3\n");
    // A stall would show as a time-out, which gives no output at all. Callers run it on pool threads.
    const auto out = QtConcurrent::run([&] { return ChildProcess::run(tool, {}, 120s); }).result();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->standardOutput.size(), 1048576);
    EXPECT_EQ(out->standardError.size(), 1048576);
    EXPECT_EQ(out->standardOutput.count('o'), 1048576);
    EXPECT_EQ(out->exitCode, 3);
}

TEST(ChildProcess, OverdueChildThatIgnoresTerminateIsKilledAndReapedWithItsHelpers) {
    QTemporaryDir dir;
    const QString tool = writeScript(dir, "stubborn",
                                     "trap '' TERM\n"
                                     "sleep 60 &\n"
                                     "echo $! > \"$0.helper\"\n"
                                     "echo $$ > \"$0.pid\"\n"
                                     "wait\n");
    const Group group = runOverdue(tool, 1s, 200ms, false);
    ASSERT_TRUE(group.leader > 0 && group.helper > 0);
    EXPECT_TRUE(reaped(group.leader));
    EXPECT_TRUE(notRunning(group.helper));
}

// Once the overdue child has ended on the terminate request and was reaped, its pid (and so its group id) may
// belong to someone else: no kill may follow. A member of its old group that ignores the terminate request
// shows whether one was sent.
TEST(ChildProcess, ChildThatEndsOnTerminateIsNotSentTheKillAfterItWasReaped) {
    QTemporaryDir dir;
    const QString tool = writeScript(dir, "polite",
                                     "trap '' TERM\n"
                                     "sleep 60 >/dev/null 2>&1 &\n"
                                     "echo $! > \"$0.helper\"\n"
                                     "trap 'exit 0' TERM\n"
                                     "echo $$ > \"$0.pid\"\n"
                                     "wait\n");
    const Group group = runOverdue(tool, 300ms, 10s, true);
    ASSERT_TRUE(group.leader > 0 && group.helper > 0);
    EXPECT_TRUE(reaped(group.leader));
    // A kill sent on the way out would end the helper within moments.
    EXPECT_FALSE(notRunning(group.helper, 300ms));
    ::kill(pid_t(group.helper), SIGKILL);
}

TEST(ChildProcess, ProgramThatCannotStartGivesNone) {
    QTemporaryDir dir;
    QFile plain(dir.filePath("not-executable"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\necho hi\n");
    plain.close();
    EXPECT_FALSE(ChildProcess::run(plain.fileName(), {}, 5s));
    EXPECT_FALSE(ChildProcess::run(dir.filePath("missing"), {}, 5s));
}

// The limits are the child's own from its first instruction, and a child run without them keeps the
// parent's (here: none of these set).
TEST(ChildProcess, TheChildRunsUnderTheLimitsItIsGiven) {
    const QString show = QStringLiteral("ulimit -v; ulimit -t; ulimit -f; ulimit -c");
    const ChildProcess::Limits limits{qint64(768) << 20, 7, qint64(3) << 20};
    const auto limited = ChildProcess::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), show},
                                           test::kHang, {}, 1s, limits);
    ASSERT_TRUE(limited);
    // The shell's ulimit counts address space in KiB and file size in blocks of 512 bytes.
    EXPECT_EQ(limited->standardOutput, "786432\n7\n6144\n0\n");
    const auto free = ChildProcess::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), show}, test::kHang);
    ASSERT_TRUE(free);
    EXPECT_FALSE(free->standardOutput.startsWith("786432\n"));
}
