/*
 * Carries out one selected developer mode and turns its outcome into an exit code handed to
 * `finished`. Blocking modes build a text or report, write it through Diagnostics and call
 * `finished` before run() returns. The generation, personalize and voice modes are coroutines that
 * take `finished` along and call it after their last co_await. The scan works on a pool thread and
 * posts `finished` back to the application object; it can also be started through
 * runWithoutShell(), without HTTP clients. codexLimitLine() and scanLines() only build text, which
 * their callers write.
 */
#include "app/DevModeRunner.h"

#include <QCoreApplication>
#include <QPointer>
#include <QtConcurrent>
#include <algorithm>

#include "app/PanelRender.h"
#include "app/PersonalizeTestMode.h"
#include "app/TextForms.h"
#include "core/Diagnostics.h"
#include "core/VisibleText.h"
#include "generation/PetAnimator.h"
#include "generation/PetGeneratorModes.h"
#include "generation/PetImageMaker.h"
#include "monitor/AgentConnector.h"
#include "monitor/ClaudeConnector.h"
#include "monitor/CodexUsageReader.h"
#include "monitor/UsageAnalytics.h"
#include "pet/PetSceneStill.h"
#include "pet/PetSpritesDebug.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/HttpClients.h"
#include "store/PetStore.h"
#include "voice/VoiceCloneCheck.h"

namespace orvik::DevModeRunner {

namespace {

// US dollars to the yuan amounts the figures are shown in.
constexpr double kYuanPerDollar = 7.2;
// The most characters of a plan name the Codex line shows.
constexpr qsizetype kPlanChars = 64;

QString yes(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString levelName(UsageLevel level) {
    switch (level) {
        case UsageLevel::normal:
            return QStringLiteral("normal");
        case UsageLevel::warn:
            return QStringLiteral("warn");
        case UsageLevel::high:
            return QStringLiteral("high");
        case UsageLevel::critical:
            return QStringLiteral("critical");
    }
    // Reached only by a value outside the enumerators. With no default label above, compilers that
    // check enum switches can point out a level added later.
    return QStringLiteral("normal");
}

// ORVIK_SCENE's line: a render that worked but could not be written names the write, not the render.
ModeReport sceneText(const QString& mood, const QString& path, const QString& persona) {
    const auto png = renderPetSceneStill(mood, persona);
    if (!png) {
        return {QStringLiteral("render failed"), false};
    }
    return PanelRender::writePng(*png, path);
}

// A task mode ends with status 1 when it made nothing.
QCoro::Task<> finishAfter(QCoro::Task<bool> mode, std::function<void(int)> finished) {
    // The task sits in this coroutine's frame, which keeps it until it completes even though run()
    // drops the task that finishAfter() returns.
    const bool made = co_await std::move(mode);
    finished(made ? 0 : 1);
}

// The paths are taken by value because the caller's list of parts is gone once run() returns,
// while this coroutine may still be suspended. `http` stays a reference and has to outlive the
// whole test.
QCoro::Task<> runCloneTest(HttpClients& http, QString samplePath, QString outputPath,
                           std::function<void(int)> finished) {
    const bool spoke = co_await VoiceCloneCheck::run(
        http.general, samplePath, outputPath, [](const QString& text) { Diagnostics::line("CLONE", text); });
    finished(spoke ? 0 : 1);
}

void runScan(std::function<void(int)> finished) {
    // Blocking file scans and possibly the agents' command-line tools: off the main thread, back only to end.
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    (void)QtConcurrent::run([app, finished = std::move(finished)] {
        const UsageSnapshot snapshot = AgentScanner::snapshot();
        const UsageStats stats =
            UsageAnalytics::compute(snapshot.events, snapshot.weekTokens, Clock::shared().now());
        // The lines are written here on the worker, before the end is posted, so the exit cannot
        // overtake the output.
        for (const QString& line : scanLines(snapshot, stats)) {
            Diagnostics::write(line);
        }
        // The queued call runs `finished` from the event loop of the application object's thread
        // instead of on this worker. Once that object is gone, nothing is posted and `finished` is
        // not called.
        if (app != nullptr) {
            QMetaObject::invokeMethod(
                app, [finished] { finished(0); }, Qt::QueuedConnection);
        }
    });
}

}  // namespace

// The results of the connect and disconnect calls are dropped; the log shows the state read back
// afterwards, and the count taken after the second connect tells whether connecting again
// duplicated the command.
void connectTest(const std::function<void(const QString&)>& log) {
    (void)ClaudeConnector::connect();
    log(QStringLiteral("after connect#1: isConnected=") + yes(ClaudeConnector::isConnected()));

    (void)ClaudeConnector::connect();
    const QString text = QString::fromUtf8(
        readRegularFile(ClaudeConnector::settingsPath(), kMaxAgentFileBytes).value_or(QByteArray()));
    // Splitting at the command gives one piece more than it has occurrences: three hooks cut the
    // text into four pieces, so the count is 3. A settings file that could not be read leaves an
    // empty text, which is one piece and counts as 0.
    const qsizetype count = text.split(ClaudeConnector::command()).size() - 1;
    log(QStringLiteral("after connect#2(幂等): 命令出现 ") + QString::number(count) +
        QStringLiteral(" 次(每事件1次=3次合理)"));

    (void)ClaudeConnector::disconnect();
    log(QStringLiteral("after disconnect: isConnected=") + yes(ClaudeConnector::isConnected()));
}

QString codexLimitLine(const std::optional<LiveRateLimit>& limit) {
    if (!limit) {
        return QStringLiteral("[CODEX] 没读到 rate_limits\n");
    }
    // The figures and the plan come from a file anyone's tools may write: percentages within 0...100, and the
    // plan one short line whose control characters cannot reach the terminal.
    const auto percent = [](double pct) { return TextForms::decimal(std::clamp(pct, 0.0, 100.0)); };
    const VisibleText::Shown plan = VisibleText::of(limit->plan, kPlanChars, /*keepBreaks=*/false);
    // Readings of 130 and -2 are shown as 100 and 0. The ellipsis follows only a plan name that
    // was cut, so a shortened name can be told from a complete one.
    return QStringLiteral("[CODEX] 5h=") + percent(limit->primaryPct) + QStringLiteral("% 周=") +
           percent(limit->weeklyPct) + QStringLiteral("% plan=") + plan.text +
           (plan.cut ? QStringLiteral("…") : QString()) + QStringLiteral("\n");
}

QStringList scanLines(const UsageSnapshot& snapshot, const UsageStats& stats) {
    QStringList lines;
    for (const DetectedAgent& agent : snapshot.agents) {
        // The cost is converted from dollars before rounding to two decimals: a cost of 2.5 is
        // shown as ¥18.00. Without agents this loop adds nothing and the two statistics lines
        // stand alone.
        lines << QStringLiteral("SCAN  ") + agent.name + QStringLiteral("  5h=") +
                     QString::number(agent.windowTokens) + QStringLiteral("tok  7d=") +
                     QString::number(agent.weekTokens) + QStringLiteral("tok  ¥") +
                     QString::asprintf("%.2f", agent.cost * kYuanPerDollar) + QStringLiteral("\n");
    }
    lines << QStringLiteral("STATS window=") + QString::number(stats.windowTokens) +
                 QStringLiteral(" used=") + QString::number(stats.usedPct) + QStringLiteral("%(ceiling") +
                 QString::number(stats.ceiling) + QStringLiteral(") level=") + levelName(stats.level) +
                 QStringLiteral("\n");
    // This continues the STATS line and is indented to sit under it. A dash stands in when there
    // is no estimate of the minutes to the ceiling, which keeps that case distinct from 0 minutes.
    lines << QStringLiteral("      燃烧=") + QString::asprintf("%.0f", stats.burnPerMin) +
                 QStringLiteral("tok/min 撞限=") +
                 (stats.minutesToCeiling ? QString::number(*stats.minutesToCeiling) + QStringLiteral("min")
                                         : QStringLiteral("—")) +
                 QStringLiteral(" 周=") + QString::number(stats.weeklyPct) + QStringLiteral("% 成本≈¥") +
                 QString::asprintf("%.2f", stats.costUSD * kYuanPerDollar) + QStringLiteral("\n");
    return lines;
}

bool runsWithoutShell(const DevModeSelection& selection) {
    return selection.mode == DevMode::scan;
}

void runWithoutShell(const DevModeSelection& selection, std::function<void(int)> finished) {
    Q_ASSERT(runsWithoutShell(selection));
    // The selection is looked at only by the assertion, which release builds drop, so the scan
    // starts whatever the mode is. Another mode admitted by runsWithoutShell() needs its own
    // branch here.
    runScan(std::move(finished));
}

void run(HttpClients& http, const DevModeSelection& selection, std::function<void(int)> finished,
         const StoreMaker& makeStore) {
    // Each case either calls `finished` itself or moves it on to the task or worker that will. A
    // new case must do exactly one of these and then return, because a break leads to the "not
    // available" line and status 1.
    switch (selection.mode) {
        case DevMode::connectTest:
            connectTest([](const QString& text) { Diagnostics::line("CONNECT", text); });
            finished(0);
            return;
        case DevMode::codexLimit:
            Diagnostics::write(codexLimitLine(CodexUsageReader::latest()));
            finished(0);
            return;
        case DevMode::scan:
            runScan(std::move(finished));
            return;
        case DevMode::gen:
            finishAfter(PetGeneratorModes::gen(http, selection.parts(),
                                               [](const QString& text) { Diagnostics::line("GEN", text); }),
                        std::move(finished));  // runs on by itself
            return;
        case DevMode::genFull:
            finishAfter(
                PetGeneratorModes::genFull(http, selection.parts(),
                                           [](const QString& text) { Diagnostics::line("GENFULL", text); }),
                std::move(finished));
            return;
        case DevMode::personalizeTest:
            finishAfter(PersonalizeTestMode::run(http.general, selection.value, &Diagnostics::write),
                        std::move(finished));
            return;
        case DevMode::cloneTest: {
            // Both at() calls rely on the colon that selectDevMode() demands for this mode:
            // "in.wav:out.wav" gives two parts and even ":" gives two empty ones. Parts after the
            // second are ignored, so a path that itself contains a colon is cut short.
            const QStringList parts = selection.parts();
            runCloneTest(http, parts.at(0), parts.at(1), std::move(finished));
            return;
        }
        case DevMode::scene: {
            const QStringList parts = selection.parts();
            // The mood comes first and the output path second, as in "happy:out.png". The persona
            // is an empty string when ORVIK_PERSONA_ID is not set.
            const ModeReport report =
                sceneText(parts.at(0), parts.at(1), qEnvironmentVariable("ORVIK_PERSONA_ID"));
            Diagnostics::line("SCENE", report.text);
            finished(report.ok ? 0 : 1);
            return;
        }
        case DevMode::frames:
            // The status is 0 whatever the text says, since this mode returns no success flag.
            Diagnostics::write(PetSpritesDebug::framesModeOutput(selection.value));
            finished(0);
            return;
        case DevMode::bake: {
            const ModeReport report =
                PetAnimator::bakeModeLine(selection.value, *PetImageMaker::makeSubjectLift());
            Diagnostics::write(report.text);
            finished(report.ok ? 0 : 1);
            return;
        }
        case DevMode::makeAvatar:
        case DevMode::makeSprite:
        case DevMode::neutral: {
            // The case labels admit just three modes, so the last branch can only be neutral. The
            // three functions must keep the same signature, or the conditional has no common
            // pointer type.
            const auto line = selection.mode == DevMode::makeAvatar   ? &PetImageMaker::avatarModeLine
                              : selection.mode == DevMode::makeSprite ? &PetImageMaker::spriteModeLine
                                                                      : &PetImageMaker::neutralModeLine;
            // A temporary owner returned by makeSubjectLift() lives to the end of this statement,
            // so the lift is there for the whole call but not beyond it.
            const ModeReport report = line(selection.parts(), *PetImageMaker::makeSubjectLift());
            Diagnostics::write(report.text);
            finished(report.ok ? 0 : 1);
            return;
        }
        case DevMode::makeFrames: {
            const ModeReport report =
                PetImageMaker::makeFramesModeLine(selection.parts(), *PetImageMaker::makeSubjectLift());
            Diagnostics::write(report.text);
            finished(report.ok ? 0 : 1);
            return;
        }
        case DevMode::menubar: {
            const QStringList parts = selection.parts();
            const ModeReport report = PetSpritesDebug::menubarModeOutput(parts.at(0), parts.at(1));
            Diagnostics::write(report.text);  // empty when nothing was made
            finished(report.ok ? 0 : 1);
            return;
        }
        case DevMode::render: {
            if (!makeStore) {
                break;
            }
            // The store is owned by this case and is destroyed on return, after `finished` has
            // been called.
            const std::unique_ptr<PetStore> store = makeStore();
            // No line when no picture could be made.
            const std::optional<ModeReport> report =
                PanelRender::run(*store, selection.value, QProcessEnvironment::systemEnvironment());
            if (report) {
                Diagnostics::line("RENDER", report->text);
            }
            // A missing report counts as a failure just like one that is not ok, so a run without
            // a line still ends with status 1.
            finished(report && report->ok ? 0 : 1);
            return;
        }
        default:
            break;
    }
    // Reached by a mode without a case above and by the render mode when no store maker was
    // passed; naming the variable shows which setting was refused.
    Diagnostics::line("DEVMODE", selection.variable + QStringLiteral(" is not available in this build"));
    finished(1);
}

}  // namespace orvik::DevModeRunner
