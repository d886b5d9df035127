// The real `orvik` binary as a user or the desktop starts it: the tray shell under Xvfb with a tray host, a
// developer mode on fixture logs, and the hand-over of a sign-in URL to the running instance. Every child
// gets a temporary HOME and runtime folder, no session bus and a cloud address nobody answers on, and every
// wait is bounded; children are killed when a test ends.

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLocalServer>
#include <iostream>

#include "Harness.h"
#include "core/SettingKeys.h"

namespace {

using namespace orvik::e2e;

QString isoAgo(qint64 seconds) {
    return QDateTime::currentDateTimeUtc().addSecs(-seconds).toString(Qt::ISODateWithMs);
}

QByteArray claudeLine(qint64 secondsAgo, int input, int output) {
    return QStringLiteral(R"({"type":"assistant","timestamp":"%1","message":{"model":"claude-sonnet-4-5",)"
                          R"("usage":{"input_tokens":%2,"output_tokens":%3,"cache_creation_input_tokens":0,)"
                          R"("cache_read_input_tokens":0}}})")
               .arg(isoAgo(secondsAgo))
               .arg(input)
               .arg(output)
               .toUtf8() +
           '\n';
}

// A figure on a keying green, alone in its folder `photos`: what the picture modes make their pictures of.
QString writeFigure(const QString& photos) {
    QImage figure(160, 120, QImage::Format_RGB32);
    figure.fill(QColor(0, 177, 64));
    for (int y = 30; y < 90; ++y) {
        for (int x = 50; x < 110; ++x) {
            figure.setPixel(x, y, qRgb(230, 150, 60));
        }
    }
    const QString photo = photos + QStringLiteral("/pet.png");
    return QDir().mkpath(photos) && figure.save(photo) ? photo : QString();
}

}  // namespace

TEST(ShellEndToEnd, ShowPanelOpensThePopoverUnderTheTrayIcon) {
    Sandbox sandbox;
    ORVIK_START_DISPLAY(sandbox, x);
    ORVIK_START_TRAY_HOST(sandbox, x, tray);

    QProcessEnvironment env = sandbox.env(x.display());
    env.insert(QStringLiteral("ORVIK_SHOW_PANEL"), QStringLiteral("1"));
    Child app;
    ASSERT_TRUE(app.start(QStringLiteral(ORVIK_BINARY), {}, env));
    const QString shown = app.waitForLine("[SHOWPANEL] ", kLineMs);
    const QString output = QString::fromUtf8(app.output());
    static const QRegularExpression form(QStringLiteral(
        R"(^\[SHOWPANEL\] shown=(\w+) btnWin=\(([-\d.]+), ([-\d.]+), ([-\d.]+), ([-\d.]+)\)$)"));
    const auto line = form.match(shown);
    ASSERT_TRUE(line.hasMatch()) << output.toStdString();
    EXPECT_EQ(line.captured(1), QStringLiteral("true")) << output.toStdString();
    const QRect icon(int(line.captured(2).toDouble()), int(line.captured(3).toDouble()),
                     int(line.captured(4).toDouble()), int(line.captured(5).toDouble()));
    EXPECT_FALSE(icon.isEmpty()) << "the tray host reported no icon geometry: " << output.toStdString();
    // The line comes as the panel is asked to show; the picture waits until its window is up and at rest.
    Child settled(QProcess::SeparateChannels);
    ASSERT_TRUE(settled.start(QStringLiteral(POINTER_PROBE),
                              {QStringLiteral("settle"), QStringLiteral("Orvik panel"), QStringLiteral("300"),
                               QString::number(kStartMs)},
                              sandbox.env(x.display())));
    ASSERT_TRUE(settled.finish(kLineMs)) << settled.errors().toStdString();

    const QString shot = grabScreen(sandbox, x.display(), QStringLiteral("show-panel.png"));
    const QImage screen(shot);
    ASSERT_FALSE(screen.isNull()) << shot.toStdString();
    // The panel hangs below the icon: right under it the black root must be covered.
    const QPoint belowIcon(std::clamp(icon.center().x() - 20, 0, screen.width() - 1),
                           std::clamp(icon.bottom() + 30, 0, screen.height() - 1));
    EXPECT_NE(screen.pixelColor(belowIcon), QColor(Qt::black))
        << "nothing drawn below the tray icon at " << belowIcon.x() << "," << belowIcon.y() << "; see "
        << shot.toStdString();
}

// A desktop without a tray host (no trayer here): the desktop pet comes out although its switch is off, the
// program says why, and the panel opens beside the pet.
TEST(ShellEndToEnd, WithoutATrayHostShowPanelOpensThePanelBesideThePet) {
    Sandbox sandbox;
    ORVIK_START_DISPLAY(sandbox, x);
    // The pet switched off and resting, so it stays where it first stands.
    sandbox.write(QStringLiteral(".config/orvik/defaults.json"),
                  "{\"" + orvik::SettingKeys::desktopPet.name.toUtf8() + "\": false, \"" +
                      orvik::SettingKeys::behaviorMode.name.toUtf8() + "\": \"rest\"}");
    QProcessEnvironment env = sandbox.env(x.display());
    env.insert(QStringLiteral("ORVIK_SHOW_PANEL"), QStringLiteral("1"));
    Child app;
    ASSERT_TRUE(app.start(QStringLiteral(ORVIK_BINARY), {}, env));
    const QString shown = app.waitForLine("[SHOWPANEL] ", kLineMs);
    const std::string output = app.output().toStdString();
    EXPECT_EQ(shown.toStdString(), "[SHOWPANEL] shown=true btnWin=(0.0, 0.0, 0.0, 0.0)") << output;
    EXPECT_EQ(app.output().count("[APP] no tray host found"), 1) << output;

    Child where(QProcess::SeparateChannels);
    ASSERT_TRUE(where.start(QStringLiteral(POINTER_PROBE),
                            {QStringLiteral("settle"), QStringLiteral("Orvik pet"), QStringLiteral("300"),
                             QString::number(kStartMs)},
                            sandbox.env(x.display())));
    const auto placed = where.finish(kLineMs);
    ASSERT_TRUE(placed) << where.errors().toStdString() << output;
    const QStringList parts = placed->split(' ');
    ASSERT_EQ(parts.size(), 4) << placed->toStdString();
    const QRect pet(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());

    const QString shot = grabScreen(sandbox, x.display(), QStringLiteral("show-panel-trayless.png"));
    const QImage screen(shot);
    ASSERT_FALSE(screen.isNull()) << shot.toStdString();
    // The panel stands left of the pet, level with its foot; on the other side of the pet the black root
    // shows.
    const QPoint besidePet(pet.left() - 30, pet.bottom() - 30);
    EXPECT_NE(screen.pixelColor(besidePet), QColor(Qt::black))
        << "nothing drawn beside the pet at " << besidePet.x() << "," << besidePet.y() << "; see "
        << shot.toStdString();
    const QPoint farSide(std::min(pet.right() + 4, screen.width() - 1), pet.bottom() - 30);
    EXPECT_EQ(screen.pixelColor(farSide), QColor(Qt::black)) << "see " << shot.toStdString();
}

// With a tray host the tray icon is the way in: the desktop pet switched off stays hidden, also while the
// panel is open under the icon.
TEST(ShellEndToEnd, WithATrayHostAPetSwitchedOffStaysHidden) {
    Sandbox sandbox;
    ORVIK_START_DISPLAY(sandbox, x);
    ORVIK_START_TRAY_HOST(sandbox, x, tray);
    sandbox.write(QStringLiteral(".config/orvik/defaults.json"),
                  "{\"" + orvik::SettingKeys::desktopPet.name.toUtf8() + "\": false}");
    QProcessEnvironment env = sandbox.env(x.display());
    env.insert(QStringLiteral("ORVIK_SHOW_PANEL"), QStringLiteral("1"));
    Child app;
    ASSERT_TRUE(app.start(QStringLiteral(ORVIK_BINARY), {}, env));
    const QString shown = app.waitForLine("[SHOWPANEL] ", kLineMs);
    const std::string output = app.output().toStdString();
    EXPECT_TRUE(shown.startsWith("[SHOWPANEL] shown=true btnWin=(")) << output;
    EXPECT_FALSE(shown.endsWith("(0.0, 0.0, 0.0, 0.0)")) << "no tray icon: " << output;
    EXPECT_EQ(app.output().count("[APP] no tray host found"), 0) << output;
    const QProcessEnvironment display = sandbox.env(x.display());
    ASSERT_TRUE(pointerProbe({QStringLiteral("settle"), QStringLiteral("Orvik panel"), QStringLiteral("300"),
                              QString::number(kStartMs)},
                             display));

    // Well past the moment a pet that is out has its window up (it comes before the panel does).
    const std::optional<QString> pet = pointerProbe(
        {QStringLiteral("window"), QStringLiteral("Orvik pet"), QStringLiteral("3000")}, display);
    EXPECT_FALSE(pet.has_value()) << "the pet is out at " << pet.value_or(QString()).toStdString();
}

TEST(ShellEndToEnd, ScanModePrintsAgentAndStatisticsLines) {
    Sandbox sandbox;
    // One Claude Code session: a call 10 minutes ago (5-hour window) and one two days ago (7 days only).
    sandbox.write(QStringLiteral(".claude/projects/-home-dev-app/session.jsonl"),
                  claudeLine(2 * 24 * 3600, 2000, 1000) + claudeLine(600, 1000, 500));
    const struct {
        const char* what;
        const char* platform;
    } cases[] = {
        {"offscreen", "offscreen"},
        // Over a plain terminal login: the scan needs no display, where the tray shell could not start.
        {"no display", "no-such-platform"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment env = sandbox.env();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(c.platform));
        env.insert(QStringLiteral("ORVIK_SCAN"), QStringLiteral("1"));
        Child app;
        ASSERT_TRUE(app.start(QStringLiteral(ORVIK_BINARY), {}, env));
        ASSERT_TRUE(app.waitForExit(kLineMs)) << app.output().toStdString();
        EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.process().exitCode(), 0);
        const QString output = QString::fromUtf8(app.output());
        EXPECT_TRUE(output.contains(QStringLiteral("SCAN  Claude Code  5h=1500tok  7d=4500tok  ¥")))
            << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("STATS window=1500 used="))) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("      燃烧="))) << output.toStdString();
        // A developer mode runs instead of the tray shell.
        EXPECT_FALSE(output.contains(QStringLiteral("[APP] started"))) << output.toStdString();
    }
}

// The scan starts before anything else, but only when no earlier mode applies.
TEST(ShellEndToEnd, RenderModeRunsInsteadOfTheScan) {
    Sandbox sandbox;
    const QString picture = sandbox.home() + QStringLiteral("/panel.png");
    QProcessEnvironment env = sandbox.env();
    env.insert(QStringLiteral("ORVIK_SCAN"), QStringLiteral("1"));
    env.insert(QStringLiteral("ORVIK_RENDER"), picture);
    Child app;
    ASSERT_TRUE(app.start(QStringLiteral(ORVIK_BINARY), {}, env));
    ASSERT_TRUE(app.waitForExit(kLineMs)) << app.output().toStdString();
    EXPECT_EQ(app.process().exitCode(), 0);
    const QString output = QString::fromUtf8(app.output());
    EXPECT_TRUE(output.contains(QStringLiteral("[RENDER] wrote ") + picture)) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("STATS window="))) << output.toStdString();
}

TEST(ShellEndToEnd, PersonalizeModeReportsEachStepAndEnds) {
    Sandbox sandbox;
    const struct {
        bool key;
        QString output;
    } cases[] = {
        {false, "[PT] 无 key\n"},
        // DashScope cannot be reached: the call failed, which is no "no change".
        {true, "[PT] 闸门命中=true\n[PERSONALIZE] failed: "},
    };
    for (const auto& c : cases) {
        if (c.key) {
            sandbox.write(QStringLiteral(".orvik/dashscope.env"), "DASHSCOPE_API_KEY=sk-test\n");
        }
        QProcessEnvironment env = sandbox.env();
        env.insert(QStringLiteral("ORVIK_PERSONALIZE_TEST"), QStringLiteral("以后叫我老板"));
        env.insert(QStringLiteral("ORVIK_DASHSCOPE_URL"), QStringLiteral("http://127.0.0.1:9"));
        Child app;
        ASSERT_TRUE(app.start(QStringLiteral(ORVIK_BINARY), {}, env));
        ASSERT_TRUE(app.waitForExit(kLineMs)) << app.output().toStdString();
        EXPECT_EQ(app.process().exitCode(), 1) << "nothing could be tried, or the call failed";
        const QString output = QString::fromUtf8(app.output());
        EXPECT_TRUE(output.contains(c.output)) << output.toStdString();  // after the keychain's own line
        EXPECT_FALSE(output.contains(QStringLiteral("无改动"))) << output.toStdString();
        EXPECT_EQ(output.contains(QStringLiteral("[PT] 调用失败: ")), c.key) << output.toStdString();
    }
}

TEST(ShellEndToEnd, PictureModesWriteTheirPicturesOrFail) {
    Sandbox sandbox;
    const QString scene = sandbox.home() + QStringLiteral("/scene.png");
    const QString strip = sandbox.home() + QStringLiteral("/menubar.png");
    const QString photos = sandbox.home() + QStringLiteral("/photos");
    const QString photo = writeFigure(photos);
    ASSERT_FALSE(photo.isEmpty());
    const QString avatar = sandbox.home() + QStringLiteral("/avatar.png");
    const QString sprite = sandbox.home() + QStringLiteral("/sprite.png");
    const QString neutral = sandbox.home() + QStringLiteral("/neutral.png");
    const QString lifted = sandbox.home() + QStringLiteral("/lifted");
    const QString full = QStringLiteral("/dev/full");
    ASSERT_TRUE(QFileInfo::exists(full));
    struct Mode {
        const char* variable;
        QString value;
        QString line;
        QString file;
        int exitCode = 0;
    };
    const Mode modes[] = {
        {"ORVIK_SCENE", QStringLiteral("celebrate:") + scene, QStringLiteral("[SCENE] wrote ") + scene,
         scene},
        // A pet without frames: the one-cell dark-grey strip, and the run fails, as it made no frame.
        {"ORVIK_MENUBAR", QStringLiteral("nobody:") + strip, QStringLiteral("[MENUBAR] 0 frames → ") + strip,
         strip, 1},
        {"ORVIK_FRAMES", QStringLiteral("orvik"), QStringLiteral("[FRAMES]\npersona=orvik"), QString()},
        // No clip to read: nothing baked, the folder reported, and the run fails.
        {"ORVIK_BAKE", "idle=" + sandbox.home() + "/none.mp4:" + sandbox.home() + "/frames",
         "[BAKE] [:] → " + sandbox.home() +
             "/frames\n[BAKE] idle failed: the clip cannot be read as a video\n",
         QString(), 1},
        {"ORVIK_MAKE_AVATAR", photo + ":" + avatar, "[AVATAR] wrote " + avatar + " (", avatar},
        {"ORVIK_MAKE_SPRITE", photo + ":" + sprite, "[SPRITE] wrote " + sprite + " (", sprite},
        {"ORVIK_NEUTRAL", photo + ":" + neutral, "[NEUTRAL] wrote " + neutral + " (", neutral},
        {"ORVIK_MAKE_FRAMES", photos + ":" + lifted, "[FRAMES] 1/1 → " + lifted + "\n", lifted + "/pet.png"},
        // A mode that made nothing fails, whichever it is: here its picture goes to a full disk.
        {"ORVIK_MAKE_AVATAR", photo + ":" + full, "[AVATAR] cannot write " + full + "\n", QString(), 1},
        {"ORVIK_MAKE_SPRITE", photo + ":" + full, "[SPRITE] cannot write " + full + "\n", QString(), 1},
        {"ORVIK_NEUTRAL", photo + ":" + full, "[NEUTRAL] cannot write " + full + "\n", QString(), 1},
        {"ORVIK_SCENE", "celebrate:" + full, "[SCENE] could not write " + full, QString(), 1},
        {"ORVIK_MENUBAR", "nobody:" + full, "[MENUBAR] could not write " + full, QString(), 1},
        {"ORVIK_RENDER", full, "[RENDER] could not write " + full, QString(), 1},
    };
    for (const Mode& mode : modes) {
        QProcessEnvironment env = sandbox.env();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QString::fromLatin1(mode.variable), mode.value);
        Child app;
        ASSERT_TRUE(app.start(QStringLiteral(ORVIK_BINARY), {}, env));
        ASSERT_TRUE(app.waitForExit(kLineMs)) << app.output().toStdString();
        EXPECT_EQ(app.process().exitCode(), mode.exitCode)
            << mode.variable << " " << mode.value.toStdString();
        EXPECT_TRUE(QString::fromUtf8(app.output()).contains(mode.line)) << app.output().toStdString();
        if (!mode.file.isEmpty()) {
            EXPECT_FALSE(QImage(mode.file).isNull()) << mode.file.toStdString();
        }
    }
    EXPECT_EQ(QImage(strip).size(), QSize(20, 20));
    EXPECT_EQ(QImage(avatar).size(), QSize(120, 120));
    EXPECT_EQ(QImage(sprite).size(), QSize(320, 320));
    EXPECT_EQ(QImage(neutral).size(), QSize(1024, 1024));
    // The lifted frame keeps the picture's size and clears the green.
    const QImage frame(lifted + "/pet.png");
    EXPECT_EQ(frame.size(), QImage(photo).size());
    EXPECT_EQ(qAlpha(frame.pixel(5, 5)), 0);
    EXPECT_EQ(qAlpha(frame.pixel(80, 60)), 255);
}

TEST(ShellEndToEnd, SecondStartHandsTheUrlToTheRunningInstance) {
    Sandbox sandbox;
    Child first;
    ASSERT_TRUE(first.start(QStringLiteral(ORVIK_BINARY), {}, sandbox.env()));
    ASSERT_TRUE(first.waitFor("[APP] started", kLineMs)) << first.output().toStdString();

    Child second;
    ASSERT_TRUE(second.start(QStringLiteral(ORVIK_BINARY),
                             {QStringLiteral("orvikpal://auth/callback?code=one-time-code&state=s1")},
                             sandbox.env()));
    ASSERT_TRUE(second.waitForExit(kLineMs)) << second.output().toStdString();
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), 0) << second.output().toStdString();
    EXPECT_FALSE(second.output().contains("[APP] started")) << second.output().toStdString();

    ASSERT_TRUE(first.waitFor("[URL] open orvikpal://auth/callback", kLineMs))
        << first.output().toStdString();
    // The one-time code is a secret: it reaches the sign-in session, never the log.
    EXPECT_FALSE(first.output().contains("one-time-code")) << first.output().toStdString();
    EXPECT_EQ(first.process().state(), QProcess::Running);

    // A plain second start leaves the one tray pet alone.
    Child third;
    ASSERT_TRUE(third.start(QStringLiteral(ORVIK_BINARY), {}, sandbox.env()));
    ASSERT_TRUE(third.waitForExit(kLineMs)) << third.output().toStdString();
    EXPECT_EQ(third.process().exitCode(), 0);
    EXPECT_TRUE(third.output().contains("[APP] already running")) << third.output().toStdString();
}

// Something in the way where the hand-over socket goes: the program starts as the one instance all the same
// and a second start is refused, through the socket in the cache folder or, where no place for a socket is
// left, through the lock file, said in one line.
TEST(ShellEndToEnd, AnUnusableHandOverPlaceStillLetsOnlyOneInstanceRun) {
    const struct {
        const char* name;
        QStringList files;  // made as files, under the sandbox's home
        QStringList folders;
        bool socket;
    } rows[] = {
        {"the runtime's orvik entry is a file", {"runtime/orvik"}, {}, true},
        {"handover.sock is a folder", {}, {"runtime/orvik/handover.sock"}, true},
        {"no place for a socket", {"runtime/orvik", ".cache/orvik/run"}, {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Sandbox sandbox;
        for (const QString& file : row.files) {
            sandbox.write(file, "in the way");
        }
        for (const QString& folder : row.folders) {
            ASSERT_TRUE(QDir().mkpath(sandbox.home() + QLatin1Char('/') + folder));
        }
        Child first;
        ASSERT_TRUE(first.start(QStringLiteral(ORVIK_BINARY), {}, sandbox.env()));
        ASSERT_TRUE(first.waitFor("[APP] started", kLineMs)) << first.output().toStdString();
        EXPECT_EQ(first.output().count("[URL] "), row.socket ? 0 : 1) << first.output().toStdString();

        Child second;
        ASSERT_TRUE(second.start(QStringLiteral(ORVIK_BINARY), {}, sandbox.env()));
        ASSERT_TRUE(second.waitForExit(kLineMs)) << second.output().toStdString();
        EXPECT_EQ(second.process().exitCode(), 0);
        EXPECT_TRUE(second.output().contains("[APP] already running")) << second.output().toStdString();
        EXPECT_FALSE(second.output().contains("[APP] started")) << second.output().toStdString();
        EXPECT_EQ(first.process().state(), QProcess::Running);
    }
}

// A hand edit with a trailing comma in the settings file: the program keeps the file aside, says so once and
// starts with the defaults.
TEST(ShellEndToEnd, AnUnreadableSettingsFileIsKeptAsideAndTheProgramStarts) {
    Sandbox sandbox;
    const QByteArray broken = "{\"" + orvik::SettingKeys::voice.name.toUtf8() + "\": false,}";
    sandbox.write(QStringLiteral(".config/orvik/defaults.json"), broken);
    Child app;
    ASSERT_TRUE(app.start(QStringLiteral(ORVIK_BINARY), {}, sandbox.env()));
    ASSERT_TRUE(app.waitFor("[APP] started", kLineMs)) << app.output().toStdString();
    EXPECT_EQ(app.output().count("[DEFAULTS] "), 1) << app.output().toStdString();

    const QDir folder(sandbox.home() + QStringLiteral("/.config/orvik"));
    const QStringList kept = folder.entryList({QStringLiteral("defaults.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << folder.entryList().join(' ').toStdString();
    QFile aside(folder.filePath(kept.first()));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), broken);
    EXPECT_TRUE(app.output().contains(kept.first().toUtf8())) << app.output().toStdString();
}

// Without a runtime folder, the sign-in callback of a second start never goes through a folder that another
// user made first in the shared temporary folder (here the one earlier builds fell back to, with someone
// listening in it): the program starts as the one instance and opens the callback itself.
TEST(ShellEndToEnd, ACallbackNeverGoesThroughAFolderAnotherUserMadeFirst) {
    Sandbox sandbox;
    const QString tmp = sandbox.home() + QStringLiteral("/tmp");
    ASSERT_TRUE(QDir().mkpath(tmp));
    ASSERT_EQ(::chmod(QFile::encodeName(tmp).constData(), 01777), 0);
    QProcessEnvironment env = sandbox.env();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), tmp);
    // The per-user runtime folder the toolkit would make there is no folder, so nothing safe is at hand.
    const passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    sandbox.write(QStringLiteral("tmp/runtime-") + QString::fromLocal8Bit(pw->pw_name), "not a folder");
    // The other user's folder where the socket used to go, and their socket in it.
    const QString theirs = tmp + QStringLiteral("/theirs");
    ASSERT_TRUE(QDir().mkpath(theirs));
    ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0777), 0);
    QLocalServer listener;
    ASSERT_TRUE(listener.listen(theirs + QStringLiteral("/handover.sock")));
    const QString old = tmp + QStringLiteral("/orvik-") + env.value(QStringLiteral("USER"));
    if (::geteuid() == 0) {
        ASSERT_TRUE(QDir().mkpath(old));
        ASSERT_TRUE(QFile::rename(theirs, old + QStringLiteral("/orvik")));
        ASSERT_EQ(::chown(QFile::encodeName(old + QStringLiteral("/orvik")).constData(), 65534, 65534), 0);
    } else {
        ASSERT_TRUE(QDir().mkpath(old));
        ASSERT_TRUE(QFile::link(theirs, old + QStringLiteral("/orvik")));
    }

    Child app;
    ASSERT_TRUE(app.start(QStringLiteral(ORVIK_BINARY),
                          {QStringLiteral("orvikpal://auth/callback?code=one-time-code&state=s1")}, env));
    ASSERT_TRUE(app.waitFor("[URL] open orvikpal://auth/callback", kLineMs)) << app.output().toStdString();
    EXPECT_TRUE(app.waitFor("[APP] started", kLineMs)) << app.output().toStdString();
    EXPECT_FALSE(listener.waitForNewConnection(200)) << "the callback went to the other user's socket";
    EXPECT_FALSE(listener.hasPendingConnections());
}

// A data folder that is a link to someone else's folder: the program starts, writes nothing there and says
// why once, however often it looks again (the inbox is looked at every 1.5 s).
TEST(ShellEndToEnd, AForeignDataFolderIsNotUsedAndSaidOnce) {
    Sandbox sandbox;
    const QString theirs = sandbox.home() + QStringLiteral("/theirs");
    ASSERT_TRUE(QDir().mkpath(theirs));
    ASSERT_TRUE(QFile::link(theirs, sandbox.home() + QStringLiteral("/.orvik")));
    sandbox.write(QStringLiteral("theirs/hook.sh"), "#!/bin/sh\n");
    Child app;
    ASSERT_TRUE(app.start(QStringLiteral(ORVIK_BINARY), {}, sandbox.env()));
    ASSERT_TRUE(app.waitFor("[APP] started", kLineMs)) << app.output().toStdString();
    app.waitUntil([](const QByteArray&) { return false; }, 4000);  // a few looks at the inbox
    EXPECT_EQ(app.output().count("[HOME] not using the data folder: "), 1) << app.output().toStdString();
    EXPECT_EQ(QDir(theirs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"hook.sh"});
    EXPECT_EQ(app.process().state(), QProcess::Running);
}
