#pragma once

// What the end-to-end tests share: children that are killed and reaped when they go out of scope, a sandbox
// home whose environment lets nothing of the developer's session in, and a virtual X server.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <iostream>
#include <optional>

namespace orvik::e2e {

constexpr int kStartMs = 60000;
constexpr int kLineMs = 120000;

// The first line of `output` that starts with `prefix`; empty while it has not arrived whole.
inline QString lineStartingWith(const QByteArray& output, const QByteArray& prefix) {
    const qsizetype start = output.indexOf(prefix);
    const qsizetype end = start < 0 ? -1 : output.indexOf('\n', start);
    return end < 0 ? QString() : QString::fromUtf8(output.mid(start, end - start));
}

// A child process that is killed and reaped when it goes out of scope.
class Child {
public:
    explicit Child(QProcess::ProcessChannelMode mode = QProcess::MergedChannels) {
        process_.setProcessChannelMode(mode);
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    QProcess& process() { return process_; }

    bool start(const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
        process_.setProcessEnvironment(env);
        process_.start(program, arguments);
        return process_.waitForStarted(kStartMs);
    }

    void stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        output_ += process_.readAll();
    }

    // Reads output until `done` holds for it, the child ends or the time is up; true when it held.
    bool waitUntil(const std::function<bool(const QByteArray&)>& done, int timeoutMs) {
        const QDeadlineTimer deadline(timeoutMs);
        while (true) {
            output_ += process_.readAll();
            if (done(output_)) {
                return true;
            }
            if (process_.state() == QProcess::NotRunning || deadline.hasExpired()) {
                return false;
            }
            process_.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
    }

    bool waitFor(const QByteArray& needle, int timeoutMs) {
        return waitUntil([&](const QByteArray& output) { return output.contains(needle); }, timeoutMs);
    }

    // The first whole line that starts with `prefix`, once it has arrived; empty when it did not in time.
    QString waitForLine(const QByteArray& prefix, int timeoutMs) {
        QString line;
        waitUntil(
            [&](const QByteArray& output) {
                line = lineStartingWith(output, prefix);
                return !line.isEmpty();
            },
            timeoutMs);
        return line;
    }

    // Waits for the child to end by itself; true when it did.
    bool waitForExit(int timeoutMs) {
        const bool ended = process_.waitForFinished(timeoutMs);
        output_ += process_.readAll();
        return ended;
    }

    const QByteArray& output() const { return output_; }

    // Runs to its end within the time: its output (standard output alone when the channels are separate),
    // trimmed, or none when it did not end cleanly.
    std::optional<QString> finish(int timeoutMs) {
        if (!waitForExit(timeoutMs) || process_.exitStatus() != QProcess::NormalExit ||
            process_.exitCode() != 0) {
            return std::nullopt;
        }
        return QString::fromUtf8(output_).trimmed();
    }
    QString errors() { return QString::fromUtf8(output_ + process_.readAllStandardError()); }

private:
    QProcess process_;
    QByteArray output_;
};

// A temporary home and runtime folder, and the environment the program runs in: nothing of the developer's
// own session leaks in (no ORVIK_* variable, no session bus, no display unless given).
class Sandbox {
public:
    Sandbox() {
        QDir(home_.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(runtime(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString home() const { return home_.path(); }
    QString runtime() const { return home_.path() + QStringLiteral("/runtime"); }

    void write(const QString& relative, const QByteArray& bytes) const {
        const QString path = home() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    }

    QProcessEnvironment env(const QString& display = {}) const {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("USER"), qEnvironmentVariable("USER", QStringLiteral("tester")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        // A bus address that fails at once: no autolaunched bus outlives the test, no desktop service is
        // touched.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + home() + QStringLiteral("/no-bus"));
        env.insert(QStringLiteral("ORVIK_API_URL"), QStringLiteral("http://127.0.0.1:9"));
        env.insert(QStringLiteral("ORVIK_SKIP_UPDATE_CHECK"), QStringLiteral("1"));
        env.insert(QStringLiteral("ORVIK_DISABLE_CLI_PROBES"), QStringLiteral("1"));
        env.insert(QStringLiteral("ORVIK_DISABLE_CAUT"), QStringLiteral("1"));
        if (display.isEmpty()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            env.insert(QStringLiteral("DISPLAY"), display);
        }
        return env;
    }

private:
    QTemporaryDir home_;
};

// A virtual X server on a display it picks itself; it reports the display once it accepts clients.
class XServer {
public:
    // Empty on success, else why there is no display.
    QString start(const Sandbox& sandbox) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            return QStringLiteral("Xvfb is not installed (scripts/install-deps.sh installs xvfb)");
        }
        // -br: a black root, so whatever the shell draws stands out in the screenshot.
        if (!child_.start(xvfb,
                          {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                           QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp"), QStringLiteral("-br")},
                          sandbox.env())) {
            return QStringLiteral("Xvfb did not start: ") + child_.process().errorString();
        }
        // The display number comes on a line of its own, among whatever warnings the server prints.
        static const QRegularExpression number(QStringLiteral("^(\\d+)\\n"),
                                               QRegularExpression::MultilineOption);
        QRegularExpressionMatch match;
        const bool opened = child_.waitUntil(
            [&](const QByteArray& output) {
                match = number.match(QString::fromUtf8(output));
                return match.hasMatch();
            },
            kStartMs);
        if (opened) {
            display_ = QLatin1Char(':') + match.captured(1);
            return {};
        }
        child_.stop();
        return QStringLiteral("Xvfb could not open a display: ") +
               QString::fromUtf8(child_.output()).trimmed();
    }

    const QString& display() const { return display_; }

private:
    Child child_;
    QString display_;
};

// A system tray on the display (trayer docked at the top right), so the program's tray icon and its panel
// come up as on a desktop. Stopped when it goes out of scope.
class TrayHost {
public:
    // Empty once the tray is there, else why there is none.
    QString start(const Sandbox& sandbox, const QString& display) {
        const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        if (trayer.isEmpty()) {
            return QStringLiteral("trayer is not installed (scripts/install-deps.sh installs it)");
        }
        if (!tray_.start(trayer,
                         {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                          QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                          QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
                          QStringLiteral("true"), QStringLiteral("--transparent"), QStringLiteral("false"),
                          QStringLiteral("--tint"), QStringLiteral("0x4a4a4a")},
                         sandbox.env(display))) {
            return QStringLiteral("trayer did not start: ") + tray_.process().errorString();
        }
        Child probe;
        if (!probe.start(QStringLiteral(SCREEN_PROBE),
                         {QStringLiteral("wait-tray"), QString::number(kStartMs)}, sandbox.env(display)) ||
            !probe.waitForExit(kStartMs + 5000) || probe.process().exitCode() != 0) {
            return QStringLiteral("no tray came up: ") + QString::fromUtf8(probe.output() + tray_.output());
        }
        return {};
    }

private:
    Child tray_;
};

// The start of most end-to-end tests, as statements of the test itself (a skip or a failure has to return
// from it): a virtual display named `x`, skipped where none can start, and a tray host named `tray` on it, a
// failure where none comes up (install-deps installs it).
#define ORVIK_START_DISPLAY(sandbox, x)                              \
    XServer x;                                                       \
    if (const QString why = x.start(sandbox); !why.isEmpty()) {      \
        GTEST_SKIP() << "no virtual display: " << why.toStdString(); \
    }                                                                \
    static_assert(true)
#define ORVIK_START_TRAY_HOST(sandbox, x, tray)                                 \
    TrayHost tray;                                                              \
    if (const QString why = tray.start(sandbox, x.display()); !why.isEmpty()) { \
        FAIL() << why.toStdString();                                            \
    }                                                                           \
    static_assert(true)

// A window manager on the display: openbox with its stock configuration, which frames, stacks and focuses
// windows as a desktop does and keeps focus from windows that ask for it without the user's say. Stopped when
// it goes out of scope.
class WindowManager {
public:
    // Empty once it manages the display, else why there is none.
    QString start(const Sandbox& sandbox, const QString& display) {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty()) {
            return QStringLiteral("openbox is not installed (scripts/install-deps.sh installs it)");
        }
        // The start-up command runs once it has taken the screen.
        if (!wm_.start(openbox,
                       {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                        QStringLiteral("echo openbox-manages-the-display")},
                       sandbox.env(display))) {
            return QStringLiteral("openbox did not start: ") + wm_.process().errorString();
        }
        if (!wm_.waitFor("openbox-manages-the-display", kStartMs)) {
            return QStringLiteral("openbox did not take the display: ") + QString::fromUtf8(wm_.output());
        }
        return {};
    }

private:
    Child wm_;
};

// The running test's own folder for the pictures it keeps: ctest runs tests side by side, and two of them
// writing one file name would remove and copy over each other's picture.
inline QString artifactDir() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QString dir = QStringLiteral(ORVIK_BINARY_DIR) + QStringLiteral("/test-artifacts/e2e");
    if (test) {
        dir += QLatin1Char('/') + QString::fromUtf8(test->test_suite_name()) + QLatin1Char('.') +
               QString::fromUtf8(test->name());
    }
    QDir().mkpath(dir);
    return dir;
}

}  // namespace orvik::e2e

namespace orvik::e2e {

// A picture of the whole display, taken inside the sandbox and kept as the build's artifact `name`; the path
// of the kept copy, or empty (with the test failed) when no picture could be taken.
inline QString grabScreen(const Sandbox& sandbox, const QString& display, const QString& name) {
    const QString taken = sandbox.home() + QLatin1Char('/') + name;
    const QString kept = artifactDir() + QLatin1Char('/') + name;
    Child grab;
    if (!grab.start(QStringLiteral(SCREEN_PROBE), {QStringLiteral("grab"), taken}, sandbox.env(display)) ||
        !grab.waitForExit(kStartMs) || grab.process().exitCode() != 0) {
        ADD_FAILURE() << "no screenshot: " << grab.output().toStdString();
        return {};
    }
    QFile::remove(kept);
    if (!QFile::copy(taken, kept)) {
        ADD_FAILURE() << "could not keep " << kept.toStdString();
        return {};
    }
    return kept;
}

// Screenshots `name` about every 150 ms until `wanted` holds for one (that one), for at most kLineMs; the
// last picture is returned (and kept) either way.
inline QImage grabUntil(const Sandbox& sandbox, const QString& display, const QString& name,
                        const std::function<bool(const QImage&)>& wanted) {
    const QDeadlineTimer deadline(kLineMs);
    QImage screen;
    do {
        screen = QImage(grabScreen(sandbox, display, name));
        if (!screen.isNull() && wanted(screen)) {
            return screen;
        }
        QThread::msleep(150);
    } while (!deadline.hasExpired());
    return screen;
}

#ifdef POINTER_PROBE
// Runs pointer_probe with the arguments to its end: its standard output, trimmed, or none when it failed (its
// errors then go to the test's output).
inline std::optional<QString> pointerProbe(const QStringList& arguments, const QProcessEnvironment& env) {
    Child p(QProcess::SeparateChannels);
    if (!p.start(QStringLiteral(POINTER_PROBE), arguments, env)) {
        return std::nullopt;
    }
    auto out = p.finish(kLineMs);
    if (!out) {
        std::cerr << p.errors().toStdString();
    }
    return out;
}
#endif

// How many pixels of `area`, sampled every second one, differ between the two pictures.
inline int differingPixels(const QImage& a, const QImage& b, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            count += a.pixelColor(x, y) != b.pixelColor(x, y) ? 1 : 0;
        }
    }
    return count;
}

// A tool run to its end with the arguments: its standard output, trimmed, or none when it is not installed or
// failed.
inline std::optional<QString> runTool(const QString& name, const QStringList& arguments,
                                      const QProcessEnvironment& env) {
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty()) {
        ADD_FAILURE() << name.toStdString() << " is not installed (scripts/install-deps.sh installs it)";
        return std::nullopt;
    }
    Child tool(QProcess::SeparateChannels);
    if (!tool.start(program, arguments, env)) {
        return std::nullopt;
    }
    return tool.finish(kLineMs);
}

// The id of the viewable window titled `title` (no regular expression characters in it) once there is one,
// none after `ms`. Under a window manager the program's window is a child of the manager's frame, where
// xdotool finds it.
inline std::optional<QString> visibleWindow(const QString& title, const QProcessEnvironment& env, int ms) {
    const QDeadlineTimer deadline(ms);
    do {
        const auto found = runTool(QStringLiteral("xdotool"),
                                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')},
                                   env);
        if (found && !found->isEmpty()) {
            return found->split(QLatin1Char('\n')).first();
        }
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return std::nullopt;
}

// Where the inside of the window `id` is on the screen; empty when xwininfo cannot say.
inline QRect windowRect(const QString& id, const QProcessEnvironment& env) {
    const auto info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}, env);
    if (!info) {
        return {};
    }
    const auto value = [&](const char* label) {
        const QRegularExpression line(QLatin1String(label) + QStringLiteral(R"(:\s+(-?\d+))"));
        const auto match = line.match(*info);
        return match.hasMatch() ? std::optional(match.captured(1).toInt()) : std::nullopt;
    };
    const auto x = value("Absolute upper-left X");
    const auto y = value("Absolute upper-left Y");
    const auto w = value("Width");
    const auto h = value("Height");
    return x && y && w && h ? QRect(*x, *y, *w, *h) : QRect();
}

// A window's place as pointer_probe prints it ("x y w h"); empty when the text is not one.
inline QRect parseRect(const QString& text) {
    const QStringList parts = text.split(' ', Qt::SkipEmptyParts);
    return parts.size() == 4 ? QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt())
                             : QRect();
}

// Where the program says a widget of its is on screen, from its diagnostics line
// "[SHOWPANEL] <name>=(x, y, w, h)"; empty when `line` is not that line.
inline QRectF parsePlace(const QString& line, const QString& name) {
    const QRegularExpression form(QStringLiteral(R"(^\[SHOWPANEL\] )") + QRegularExpression::escape(name) +
                                  QStringLiteral(R"(=\(([-\d.]+), ([-\d.]+), ([-\d.]+), ([-\d.]+)\)$)"));
    const auto match = form.match(line);
    return match.hasMatch() ? QRectF(match.captured(1).toDouble(), match.captured(2).toDouble(),
                                     match.captured(3).toDouble(), match.captured(4).toDouble())
                            : QRectF();
}

// Serves whatever loopback server lives in this process (its events) while waiting for `done`, the program's
// end or the time limit.
inline bool serveUntil(Child& app, const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        app.waitUntil([](const QByteArray&) { return false; }, 20);
        if (done()) {
            return true;
        }
        if (app.process().state() == QProcess::NotRunning) {
            return false;
        }
    }
    return done();
}

// A helper program run to its end while the loopback servers are served; its standard output, or none when
// it failed.
inline std::optional<QString> runServing(Child& app, const QString& program, const QStringList& arguments,
                                         const QProcessEnvironment& env) {
    QProcess helper;
    helper.setProcessEnvironment(env);
    helper.start(program, arguments);
    if (!helper.waitForStarted(kStartMs)) {
        return std::nullopt;
    }
    serveUntil(
        app, [&] { return helper.state() == QProcess::NotRunning; }, kLineMs);
    if (helper.state() != QProcess::NotRunning) {
        helper.kill();
        helper.waitForFinished(5000);
        return std::nullopt;
    }
    const QString out = QString::fromUtf8(helper.readAllStandardOutput()).trimmed();
    if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0) {
        std::cerr << program.toStdString() << ": " << helper.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return out;
}

}  // namespace orvik::e2e
