#include "generation/PetGeneratorRun.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QJsonArray>

#include "RunBench.h"
#include "generation/GenError.h"
#include "platform/HttpClient.h"
#include "support/FileSizeLimit.h"
#include "support/PngTexts.h"
#include "support/ScopedEnv.h"
#include "support/TestHttp.h"

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;
using PetGenerator::GenError;
using Reply = FakeHttpServer::Reply;

namespace {

std::optional<GenError> genError(const Result<void>& result) {
    if (result || result.error().detail.metaType() != QMetaType::fromType<GenError>()) {
        return std::nullopt;
    }
    return result.error().detail.value<GenError>();
}

QString skipNote(const QString& frameSet) {
    return frameSet + QStringLiteral(": 质检重生用尽仍未通过，已跳过（不切模型以保画风一致）");
}

QStringList unreadable(const QString& frameSet) {
    QStringList notes;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        notes << frameSet + "#" + QString::number(attempt) + ": 视频解不出帧";
    }
    return notes;
}

// A judge that passes every clip and records the style it is told.
QCoro::Task<Result<PetActionQC::Verdict>> passAndRecord(std::shared_ptr<QStringList> styles, QString style) {
    *styles << style;
    PetActionQC::Verdict verdict;
    verdict.pass = true;
    co_return verdict;
}

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(PetGeneratorRun, NoVideoSourceIsNoKeyBeforeAnyReport) {
    RunBench bench;
    bench.save(packOf({"idle"}));
    EXPECT_EQ(genError(bench.generate(std::nullopt)), GenError::of(GenError::Kind::noKey));
    EXPECT_TRUE(bench.texts.isEmpty());
}

TEST(PetGeneratorRun, NothingPendingEndsAtOnce) {
    const struct {
        const char* name;
        QStringList actions;
        QStringList onDisk;
        QSet<QString> skip;
        std::optional<GenError> error;
    } cases[] = {
        {"every job done on disk", {"idle", "wave"}, {"idle", "wave"}, {}, std::nullopt},
        {"no job, a folder on disk", {}, {"wave"}, {}, std::nullopt},
        {"no job, a skipped set", {}, {}, {"wave"}, std::nullopt},
        {"no job at all", {}, {}, {}, GenError::of(GenError::Kind::noPack)},
    };
    for (const auto& c : cases) {
        RunBench bench;
        for (const QString& name : c.onDisk) {
            bench.onDisk(name);
        }
        EXPECT_EQ(genError(bench.generateInCloud(packOf(c.actions), c.skip)), c.error) << c.name;
        if (c.error) {
            EXPECT_TRUE(bench.texts.isEmpty()) << c.name;
        } else {
            EXPECT_EQ(bench.texts, QStringList{"动作已齐全，跳过视频生成…"}) << c.name;
            EXPECT_EQ(bench.fractions, QList<std::optional<double>>{1.0}) << c.name;
        }
        EXPECT_TRUE(bench.renders->calls.isEmpty()) << c.name;
    }
}

TEST(PetGeneratorRun, NoKeyframeIsNeutralFailedAfterTheFirstReport) {
    RunBench bench;
    bench.image = bench.home.write("character.png", "not a picture");
    EXPECT_EQ(genError(bench.generateInCloud(packOf({"idle"}))), GenError::of(GenError::Kind::neutralFailed));
    EXPECT_EQ(bench.texts, QStringList{"正在分析图片、构图…"});
    EXPECT_EQ(bench.fractions, QList<std::optional<double>>{0.0});
}

TEST(PetGeneratorRun, AResumedRunRendersOnlyWhatIsMissing) {
    RunBench bench;
    bench.onDisk("greet");
    bench.onDisk("jump");
    // Every render brings an error page: each job spends its attempts at once.
    for (const QString name : {"idle", "alert", "greet", "jump", "sleep", "wave"}) {
        bench.renders->answers.insert(name, {bench.errorPage});
    }
    const Result<void> result =
        bench.generateInCloud(packOf({"wave", "jump", "idle", "sleep", "greet", "alert"}));
    ASSERT_GE(bench.texts.size(), 2);
    EXPECT_EQ(bench.texts[1], "续跑：已有 2 组动作，还要生成 4 组…");
    EXPECT_EQ(bench.fractions[1], 0.05);
    // Job order, idle first, one at a time with the cloud renderer; then idle's retry.
    QStringList expected;
    for (const QString name : {"idle", "alert", "sleep", "wave", "idle"}) {
        expected << name << name << name;
    }
    EXPECT_EQ(bench.renders->calls, expected);
    EXPECT_FALSE(result);
}

TEST(PetGeneratorRun, TwoJobsRenderAtOnceWithTheKeyAndTheNextStartsWhenOneFinishes) {
    RunBench bench;
    ScopedEnv key("DASHSCOPE_API_KEY", "sk-video");
    // One task per job; idle's task takes three polls, the others one.
    QStringList submitted;
    bench.dashscope.server().onHandler(
        "POST", FakeDashScope::videoPath, [&](const FakeHttpServer::Request& r) {
            const QString frameSet =
                markedFrameSet(r.json().value("input").toObject().value("prompt").toString());
            submitted << frameSet;
            return Reply::json(
                {{"output", QJsonObject{{"task_id", "task-" + frameSet}, {"task_status", "PENDING"}}}});
        });
    const QString clip = bench.goodClip.toString();
    bench.dashscope.scriptTask("task-idle", {bench.dashscope.status("task-idle", "RUNNING"),
                                             bench.dashscope.status("task-idle", "RUNNING"),
                                             bench.dashscope.videoSucceeded("task-idle", clip)});
    bench.dashscope.scriptTask("task-alert", {bench.dashscope.videoSucceeded("task-alert", clip)});
    bench.dashscope.scriptTask("task-wave", {bench.dashscope.videoSucceeded("task-wave", clip)});
    QList<int> submittedAtReport;
    auto receiver = bench.receiver();
    bench.save(packOf({"wave", "alert", "idle"}));

    Pending<Result<void>> pending(PetGenerator::generate(
        test::http().render, bench.image, bench.personaId, std::nullopt, {}, {}, {}, {}, {}, {},
        [&](const QString& text, std::optional<double> fraction) {
            submittedAtReport << int(submitted.size());
            receiver(text, fraction);
        },
        bench.lift));
    ASSERT_TRUE(bench.waits.run([&] { return pending.done(); }));
    const Result<void> result = pending.wait();
    ASSERT_TRUE(result) << result.error().message.toStdString();

    // The first two render side by side, so the service may see either first; the third waits for one of
    // them.
    ASSERT_EQ(submitted.size(), 3);
    EXPECT_EQ(QSet<QString>(submitted.begin(), submitted.begin() + 2), (QSet<QString>{"idle", "alert"}));
    EXPECT_EQ(submitted[2], "wave");
    EXPECT_EQ(bench.texts, (QStringList{"正在分析图片、构图…", "AI 正在逐个生成 3 组动作（约 2–4 分钟）…",
                                        "生成动画 1/3 组…", "生成动画 2/3 组…", "生成动画 3/3 组…",
                                        "正在抠图、对齐成精灵帧…", "完成 ✓（3 组：alert,idle,wave）"}));
    ASSERT_EQ(bench.fractions.size(), 7);
    EXPECT_DOUBLE_EQ(bench.fractions[2].value_or(-1), 0.3);
    EXPECT_DOUBLE_EQ(bench.fractions[3].value_or(-1), 0.55);
    EXPECT_DOUBLE_EQ(bench.fractions[4].value_or(-1), 0.8);
    EXPECT_EQ(bench.fractions[5], 0.9);
    EXPECT_EQ(bench.fractions[6], 1.0);
    // idle and alert start together; wave only once one of them has finished and been reported.
    EXPECT_EQ(submittedAtReport[2], 2);
    for (const QString name : {"alert", "idle", "wave"}) {
        const QStringList frames = bench.frames(name);
        ASSERT_EQ(frames.size(), 60) << name.toStdString();
        const PngTexts texts = readPngTexts(bytesOf(bench.petFile(name + "/" + frames[0])));
        EXPECT_TRUE(texts.itxt.value("Description").startsWith("AI生成合成内容")) << name.toStdString();
    }
    // The key travels with the render requests, never with a clip download.
    for (const auto& request : bench.dashscope.server().requests("/files/good.mp4")) {
        EXPECT_FALSE(request.hasHeader("authorization"));
    }
}

TEST(PetGeneratorRun, IdleGetsOneMoreFreshTryAfterTheOthers) {
    RunBench bench;
    // Idle's three clips do not move; the fourth, in the retry, does.
    bench.renders->answers.insert("idle",
                                  {bench.stillClip, bench.stillClip, bench.stillClip, bench.goodClip});
    bench.renders->answers.insert("wave", {bench.goodClip});
    bench.save(packOf({"idle", "wave"}));
    const Result<void> result = bench.generateInCloud(std::nullopt);
    ASSERT_TRUE(result) << result.error().message.toStdString();

    EXPECT_EQ(bench.renders->calls, (QStringList{"idle", "idle", "idle", "wave", "idle"}));
    // The retry starts without the corrections of the first three attempts.
    ASSERT_EQ(bench.renders->prompts.size(), 5);
    EXPECT_EQ(bench.renders->prompts[4], bench.renders->prompts[0]);
    EXPECT_NE(bench.renders->prompts[2], bench.renders->prompts[0]);
    const qsizetype retry = bench.texts.indexOf("待机动作失败，正在重试 idle…");
    ASSERT_GE(retry, 0);
    EXPECT_EQ(bench.fractions[retry], 0.82);
    EXPECT_EQ(bench.texts.value(retry - 1), "生成动画 2/2 组…");
    EXPECT_EQ(bench.texts.value(retry + 1), "正在抠图、对齐成精灵帧…");
    EXPECT_EQ(bench.texts.last(), "完成 ✓（2 组：idle,wave）");
    EXPECT_EQ(bench.frames("idle").size(), 60);
}

TEST(PetGeneratorRun, AMissingIdleIsFilledFromAnotherAction) {
    const struct {
        const char* name;
        QStringList actions;
        std::optional<QString> substitute;  // none: idleMissing
    } cases[] = {
        {"sleep first", {"idle", "jump", "sleep"}, "sleep"},
        {"first ordinary action by name", {"idle", "wave", "greet"}, "wave"},
        {"only excluded actions", {"idle", "greet"}, std::nullopt},
    };
    for (const auto& c : cases) {
        RunBench bench;
        for (const QString& name : c.actions) {
            bench.renders->answers.insert(name, {name == "idle" ? bench.errorPage : bench.goodClip});
        }
        bench.save(packOf(c.actions));
        const Result<void> result = bench.generateInCloud(std::nullopt);
        const QString retry = "待机动作失败，正在重试 idle…";
        if (!c.substitute) {
            QStringList notes = unreadable("idle");
            notes << skipNote("idle") << unreadable("idle");
            EXPECT_EQ(genError(result), GenError::idleMissing(notes.join(" | "))) << c.name;
            EXPECT_EQ(bench.texts.last(), "正在抠图、对齐成精灵帧…") << c.name;
            continue;
        }
        ASSERT_TRUE(result) << c.name << ": " << result.error().message.toStdString();
        const qsizetype at = bench.texts.indexOf("待机缺失，用「" + *c.substitute + "」动作顶替 idle…");
        ASSERT_GE(at, 0) << c.name;
        EXPECT_EQ(bench.fractions[at], 0.95) << c.name;
        EXPECT_TRUE(bench.texts.contains(retry)) << c.name;
        QStringList present = c.actions;
        present.sort();
        EXPECT_EQ(bench.texts.last(),
                  "完成 ✓（" + QString::number(present.size()) + " 组：" + present.join(",") + "）")
            << c.name;
        // The substitute's own files, unchanged.
        const QStringList frames = bench.frames(*c.substitute);
        ASSERT_EQ(frames.size(), 60) << c.name;
        ASSERT_EQ(bench.frames("idle"), frames) << c.name;
        EXPECT_EQ(bytesOf(bench.petFile("idle/" + frames[7])),
                  bytesOf(bench.petFile(*c.substitute + "/" + frames[7])))
            << c.name;
    }
}

// The disk fills up while the frames are written: a set cut short is not taken for a finished one, the run
// names it as missing and why, and never reports "完成 ✓".
TEST(PetGeneratorRun, ASetCutShortByAFullDiskIsMissingAndNamed) {
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "the disk fills up" : "room for every frame");
        RunBench bench;
        bench.renders->answers.insert("idle", {bench.goodClip});
        bench.renders->answers.insert(
            "wave", {QUrl(bench.dashscope.serveClip("noise.mp4", ActionClips::noiseBurst()))});
        bench.save(packOf({"idle", "wave"}));
        std::optional<FileSizeLimit> limit;
        bench.onReport = [&](const QString& text) {
            if (full && text == "正在抠图、对齐成精灵帧…") {  // the bake starts next
                limit.emplace(64 << 10);
                ASSERT_TRUE(limit->ok());
            }
        };
        const Result<void> result = bench.generateInCloud(std::nullopt);
        limit.reset();
        EXPECT_EQ(bench.frames("idle").size(), 60);
        if (!full) {
            ASSERT_TRUE(result) << result.error().message.toStdString();
            EXPECT_EQ(bench.texts.last().toStdString(), "完成 ✓（2 组：idle,wave）");
            EXPECT_EQ(bench.frames("wave").size(), 60);
            continue;
        }
        EXPECT_EQ(genError(result),
                  GenError::partialAnimations({"wave"}, "wave: 帧写入失败（磁盘可能已满）"));
        EXPECT_EQ(bench.texts.last().toStdString(), "部分完成（已有 1 组：idle，还缺 1 组）…");
        EXPECT_EQ(bench.frames("wave"), QStringList());
    }
}

// A bake runs for minutes and mostly waits for its keying threads. Qt's shared pool has one thread on a
// one-core machine, and the app's other background work, as well as Qt's own work on large frames, waits for
// it: the bake must leave it free. Work put there as the bake starts runs before the frames are in place.
TEST(PetGeneratorRun, TheBakeLeavesQtsSharedPoolFree) {
    RunBench bench;
    bench.renders->answers.insert(
        "idle", {QUrl(bench.dashscope.serveClip("large.mp4", ActionClips::goodEnlarged(4)))});
    bench.save(packOf({"idle"}));
    QThreadPool* shared = QThreadPool::globalInstance();
    const int threads = shared->maxThreadCount();
    shared->setMaxThreadCount(1);
    const QString idleFolder = bench.petFile("idle");
    QFuture<bool> beforeTheFrames;
    bench.onReport = [&](const QString& text) {
        if (text == "正在抠图、对齐成精灵帧…") {  // the bake starts next
            QTimer::singleShot(0, [&] {
                beforeTheFrames = QtConcurrent::run([idleFolder] { return !QFileInfo::exists(idleFolder); });
            });
        }
    };
    const Result<void> result = bench.generateInCloud(std::nullopt);
    beforeTheFrames.waitForFinished();
    shared->setMaxThreadCount(threads);
    ASSERT_TRUE(result) << result.error().message.toStdString();
    EXPECT_EQ(bench.frames("idle").size(), 60);
    ASSERT_EQ(beforeTheFrames.resultCount(), 1);
    EXPECT_TRUE(beforeTheFrames.result()) << "work on Qt's shared pool waited for the bake to end";
}

TEST(PetGeneratorRun, TheJudgeIsToldTheStyleOfThePackThatIsRendered) {
    const struct {
        const char* name;
        bool given;  // the caller hands over a pack; otherwise the saved one is read
        QString style;
    } cases[] = {{"given", true, "水彩"}, {"saved", false, "像素"}};
    for (const auto& c : cases) {
        RunBench bench;
        bench.renders->answers.insert("idle", {bench.goodClip});
        bench.save(packOf({"idle"}, "像素"));
        auto styles = std::make_shared<QStringList>();
        const PetGenerator::CloudJudge judge = [styles](QString, QString, QString style) {
            return passAndRecord(styles, style);
        };
        const std::optional<PetPack> given =
            c.given ? std::optional(packOf({"idle"}, c.style)) : std::nullopt;
        const Result<void> result = bench.generate(given, {}, cloudRenderer(bench.renders), judge);
        ASSERT_TRUE(result) << c.name << ": " << result.error().message.toStdString();
        EXPECT_EQ(*styles, QStringList{c.style}) << c.name;
    }
}

TEST(PetGeneratorRun, ASkippedSetWithoutFramesIsStillMissing) {
    RunBench bench;
    bench.renders->answers.insert("idle", {bench.goodClip});
    bench.save(packOf({"idle", "wave"}));
    const Result<void> result = bench.generateInCloud(std::nullopt, {"wave"});
    EXPECT_EQ(genError(result), GenError::partialAnimations({"wave"}, ""));
    EXPECT_EQ(bench.renders->calls, QStringList{"idle"});
    EXPECT_EQ(bench.texts.last(), "部分完成（已有 1 组：idle，还缺 1 组）…");
    EXPECT_EQ(bench.fractions.last(), 0.98);
}

TEST(PetGeneratorRun, EveryJobFailingIsSubmitFailedWithAllNotes) {
    RunBench bench;
    bench.renders->answers.insert("idle", {bench.errorPage});
    bench.renders->answers.insert("wave", {bench.errorPage});
    bench.save(packOf({"idle", "wave"}));
    const Result<void> result = bench.generateInCloud(std::nullopt);

    QStringList notes = unreadable("idle");
    notes << skipNote("idle") << unreadable("wave") << skipNote("wave") << unreadable("idle");
    EXPECT_EQ(genError(result), GenError::submitFailed(notes.join(" | ")));
    EXPECT_TRUE(result.error().message.startsWith("生成请求失败："));
    EXPECT_FALSE(bench.texts.contains("正在抠图、对齐成精灵帧…"));
    EXPECT_EQ(bench.texts.last(), "待机动作失败，正在重试 idle…");
}

// Every task the key renders is cancelled by the service, or forgotten by it: each render fails at its first
// poll, and the run pays for no more renders than its tries allow (three attempts of three tries for idle,
// and once more for its retry), instead of polling each for 12 minutes first.
TEST(PetGeneratorRun, CancelledOrForgottenTasksFailAtOnceWithinTheTries) {
    for (const char* ending : {"CANCELED", "UNKNOWN"}) {
        RunBench bench;
        ScopedEnv key("DASHSCOPE_API_KEY", "sk-video");
        const QString task = bench.dashscope.videoTask;
        bench.dashscope.scriptTask(task, {bench.dashscope.status(task, ending)});
        bench.save(packOf({"idle"}));
        const qint64 start = bench.clock.nowMs();
        const Result<void> result = bench.generate(std::nullopt);
        ASSERT_FALSE(result) << ending;
        EXPECT_TRUE(genError(result).has_value()) << ending;
        EXPECT_EQ(bench.dashscope.count(FakeDashScope::videoPath), 2 * 9) << ending;
        EXPECT_EQ(bench.dashscope.count(FakeDashScope::taskPath(task)), 2 * 9) << ending;
        // One poll wait of 8 s a render, and the pauses of 5 s and 10 s in each of the six attempts.
        EXPECT_EQ(bench.clock.nowMs() - start, (2 * 9 * 8 + 6 * 15) * 1000) << ending;
    }
}

// The key is refused, at the submit or, revoked, at a poll of the first two renders: the run ends with the
// service's word on the key, and no job after them submits a render, not even idle's retry.
TEST(PetGeneratorRun, ARefusedKeyEndsTheRunWithoutAnotherSubmit) {
    for (const bool atThePoll : {true, false}) {
        RunBench bench;
        ScopedEnv key("DASHSCOPE_API_KEY", "sk-video");
        const QString task = bench.dashscope.videoTask;
        const Reply refused = FakeDashScope::errorBody(401, "InvalidApiKey", "Invalid API-key provided.");
        if (atThePoll) {
            bench.dashscope.scriptTask(task, {bench.dashscope.status(task, "RUNNING"), refused});
        } else {
            bench.dashscope.videoSubmit = refused;
        }
        bench.save(packOf({"idle", "wave", "alert"}));
        const Result<void> result = bench.generate(std::nullopt);
        EXPECT_EQ(genError(result), GenError::submitFailed(QString::fromUtf8(refused.body))) << atThePoll;
        ASSERT_FALSE(result) << atThePoll;
        EXPECT_TRUE(result.error().message.contains("Invalid API-key provided."))
            << atThePoll << result.error().message.toStdString();
        EXPECT_EQ(bench.dashscope.count(FakeDashScope::videoPath), 2) << atThePoll;
        EXPECT_FALSE(bench.texts.contains("待机动作失败，正在重试 idle…")) << atThePoll;
    }
}

// The service holds each render once before it runs it: every set is rendered once, paid for once.
TEST(PetGeneratorRun, SuspendedTasksAreWaitedForNotRenderedAgain) {
    RunBench bench;
    ScopedEnv key("DASHSCOPE_API_KEY", "sk-video");
    bench.dashscope.server().onHandler(
        "POST", FakeDashScope::videoPath, [&](const FakeHttpServer::Request& r) {
            const QString frameSet =
                markedFrameSet(r.json().value("input").toObject().value("prompt").toString());
            return Reply::json(
                {{"output", QJsonObject{{"task_id", "task-" + frameSet}, {"task_status", "PENDING"}}}});
        });
    const QString clip = bench.goodClip.toString();
    for (const QString name : {"idle", "wave", "alert"}) {
        const QString task = "task-" + name;
        bench.dashscope.scriptTask(
            task, {bench.dashscope.status(task, "SUSPENDED"), bench.dashscope.videoSucceeded(task, clip)});
    }
    bench.save(packOf({"idle", "wave", "alert"}));
    const Result<void> result = bench.generate(std::nullopt);
    ASSERT_TRUE(result) << result.error().message.toStdString();
    EXPECT_EQ(bench.dashscope.count(FakeDashScope::videoPath), 3);
    EXPECT_EQ(bench.texts.last(), "完成 ✓（3 组：alert,idle,wave）");
}

TEST(PetGeneratorRun, ACancelledRunEndsThroughItsSteps) {
    RunBench bench;
    ScopedEnv key("DASHSCOPE_API_KEY", "sk-video");
    bench.save(packOf({"wave"}));
    CancelToken cancel;
    cancel.cancel();
    const Result<void> result = bench.generate(std::nullopt, {}, {}, {}, cancel);
    const QString cancelled = netErrorText(NetError::cancelled);
    const QStringList notes{"wave-video#1: " + cancelled, "wave-video#2: " + cancelled,
                            "wave-video#3: " + cancelled, skipNote("wave")};
    EXPECT_EQ(genError(result), GenError::submitFailed(notes.join(" | ")));
    EXPECT_EQ(bench.dashscope.count(FakeDashScope::videoPath), 0);
}
