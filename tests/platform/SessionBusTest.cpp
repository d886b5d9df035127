#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include "support/Hang.h"

// These tests start a private session bus with dbus-run-session and run the bus_probe helper inside it, so
// the real libsecret and notification layers meet real D-Bus peers. Nothing touches the user's own session,
// keyring or home: the bus, the keyring daemon and the probe all run with HOME and the XDG folders in a
// temporary folder.

namespace {

constexpr int kPeerMissing = 77;

struct ProbeRun {
    bool finished = false;
    int exitCode = -1;
    QString output;  // standard output and error together
};

class PrivateSessionBus {
public:
    PrivateSessionBus() {
        for (const char* sub : {"data", "config", "cache", "run"}) {
            QDir(dir_.path()).mkpath(QString::fromLatin1(sub));
        }
        QFile::setPermissions(dir_.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // No service folders: nothing is started on demand, so the probe sees only the peers the test starts.
        QFile config(dir_.filePath("bus.conf"));
        if (config.open(QIODevice::WriteOnly)) {
            config.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        }
    }

    // Runs `script` with /bin/sh inside the bus; the script sees the probe's path as $1.
    ProbeRun run(const QString& script, const QStringList& extraEnvironment = {}) const {
        QProcessEnvironment env;
        env.insert("PATH", qEnvironmentVariable("PATH", "/usr/bin:/bin"));
        env.insert("HOME", dir_.path());
        env.insert("XDG_DATA_HOME", dir_.filePath("data"));
        env.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
        env.insert("XDG_CACHE_HOME", dir_.filePath("cache"));
        env.insert("XDG_RUNTIME_DIR", dir_.filePath("run"));
        env.insert("LC_ALL", "C.UTF-8");
        for (const QString& pair : extraEnvironment) {
            env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        }

        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(dir_.path());
        process.start("dbus-run-session", {"--config-file=" + dir_.filePath("bus.conf"), "--", "/bin/sh",
                                           "-c", script, "sh", QStringLiteral(BUS_PROBE)});
        ProbeRun result;
        if (!process.waitForStarted(orvik::test::kHangMs)) {
            result.output = process.errorString();
            return result;
        }
        // A guard against a hung peer, not a timing expectation: a healthy run takes well under a second. The
        // probe's own waits end first.
        if (!process.waitForFinished(2 * orvik::test::kHangMs)) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
            result.output = QString::fromUtf8(process.readAll()) + "\n(timed out)";
            return result;
        }
        result.finished = process.exitStatus() == QProcess::NormalExit;
        result.exitCode = process.exitCode();
        result.output = QString::fromUtf8(process.readAll());
        return result;
    }

private:
    QTemporaryDir dir_;
};

bool installed(const char* program) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

// Under CI, where scripts/install-deps.sh has put the bus and the keyring daemon in place, a missing peer is
// a failure: a skip would pass there, and the check would be lost without anybody noticing.
bool busTestsUnderCi() {
    const QByteArray ci = qgetenv("CI");
    return !ci.isEmpty() && ci != "false" && ci != "0";
}

}  // namespace

// Store, replace, read and delete a secret through LibsecretBackend against gnome-keyring-daemon, which the
// probe starts inside the bus and ends after the checks. The keyring is created in the temporary home and
// unlocked with a password made up for this run.
TEST(SecretServiceEndToEnd, StoreReadDeleteThroughLibsecret) {
    if (!installed("dbus-run-session") || !installed("gnome-keyring-daemon")) {
        const char* why =
            "gnome-keyring-daemon cannot start here: dbus-run-session or gnome-keyring-daemon is not "
            "installed (scripts/install-deps.sh installs both)";
        if (busTestsUnderCi()) {
            FAIL() << why;
        }
        GTEST_SKIP() << why;
    }
    PrivateSessionBus bus;
    const ProbeRun run = bus.run(
        R"(exec "$1" secrets)", {"ORVIK_E2E_KEYRING_PASSWORD=" + QUuid::createUuid().toString(QUuid::Id128)});
    if (run.finished && run.exitCode == kPeerMissing) {
        if (busTestsUnderCi()) {
            FAIL() << "no Secret Service under CI:\n" << run.output.toStdString();
        }
        GTEST_SKIP() << "gnome-keyring-daemon cannot start here:\n" << run.output.toStdString();
    }
    ASSERT_TRUE(run.finished) << "the private session bus did not run:\n" << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
}

namespace {

// Runs one of bus_probe's modes that bring their own peer; skipped without dbus-run-session (failed under
// CI).
void expectProbePasses(const char* mode) {
    if (!installed("dbus-run-session")) {
        const char* why = "dbus-run-session is not installed (scripts/install-deps.sh installs it)";
        if (busTestsUnderCi()) {
            FAIL() << why;
        }
        GTEST_SKIP() << why;
    }
    PrivateSessionBus bus;
    const ProbeRun run = bus.run(QStringLiteral(R"(exec "$1" %1)").arg(QLatin1String(mode)));
    ASSERT_TRUE(run.finished) << "the private session bus did not run:\n" << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
}

}  // namespace

// LibsecretBackend where no Secret Service answers (a bare desktop): reads give none, saves fail, and the
// failure is reported in one line, not once per call.
TEST(SecretServiceEndToEnd, AMissingServiceIsReportedOnce) {
    expectProbePasses("secrets-missing");
}

// FreedesktopNotifications against a recording notification service: availability follows the service, every
// post is a notification of its own, a body reaches a markup-reading service escaped, and every notification
// asks for the sound theme's message sound.
TEST(DesktopNotificationsEndToEnd, PostsToTheSessionBusService) {
    expectProbePasses("notifications");
}

// ResumeWatcher against a stand-in for logind: PrepareForSleep(false) from the name's owner is a wake, going
// to sleep is not, and the same signal from any other sender is ignored.
TEST(ResumeWatcherEndToEnd, ReportsEachWakeFromLogindOnly) {
    expectProbePasses("resume");
}

// DesktopColorScheme against a stand-in for the settings portal: the first answer, then each switch of the
// colour scheme as it happens.
TEST(DesktopColorSchemeEndToEnd, FollowsThePortalsColourScheme) {
    expectProbePasses("colorscheme");
}
