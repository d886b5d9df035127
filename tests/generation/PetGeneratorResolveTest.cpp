/*
 * Runs PetGenerator::resolveAction, which tries up to three times to get one action a clip that
 * passes a motion gate and then, if the run has one, a judge. A test builds a Loop, scripts what
 * the renderer and judge will answer, and resolves a job on the bench's clock. It then compares
 * the returned clip with what the run left in shared state. Failed renders, downloads and judge
 * calls end up in the run's notes, while rejections by gate or judge go out as progress texts and
 * may add a correction to the next prompt.
 */
#include "generation/PetGeneratorResolve.h"

#include <gtest/gtest.h>

#include "RunBench.h"
#include "generation/GenError.h"
#include "generation/PetActionQC.h"
#include "platform/HttpClient.h"
#include "support/TestHttp.h"

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;
using PetActionQC::Verdict;
using PetGenerator::GeneratedState;
using PetGenerator::ResolvedClip;
using Reply = FakeHttpServer::Reply;

namespace {

// A scripted judge: its answers in order, the last one repeating; each call's (action, style) recorded.
struct Judge {
    // Needs at least one entry before the judge is asked, since judgeWith picks by position and
    // has no answer for an empty list.
    QList<Result<Verdict>> answers;
    QList<QStringList> calls;
};

// Keeps 22 characters of the pair, the length of "data:image/png;base64,", so a test can check
// that a picture was handed over without comparing its bytes. The action is at index 1.
QStringList judgeCall(const QString& pair, const QString& action, const QString& style) {
    return {pair.left(22), action, style};
}

// Takes its arguments by value because a coroutine keeps its parameters in its own frame;
// references could dangle once it suspends.
QCoro::Task<Result<Verdict>> judgeWith(std::shared_ptr<Judge> judge, QString pair, QString action,
                                       QString style) {
    // Recorded before the answer is picked, so the list's size is already the 1-based number of
    // this call.
    judge->calls << judgeCall(pair, action, style);
    // With two answers, calls 1, 2 and 3 read indexes 0, 1 and 1.
    co_return judge->answers.at(std::min(judge->calls.size(), judge->answers.size()) - 1);
}

Verdict verdict(bool pass, qint64 identity, QStringList issues = {}, QString fix = {}) {
    Verdict v;
    v.pass = pass;
    v.identity = identity;
    v.issues = std::move(issues);
    v.fix = std::move(fix);
    return v;
}

Error relayError(const QString& text) {
    return Error(ErrorSource::relay, 500, text);
}

// The default label differs from the frame sets used here, so a test can tell which of the two
// reached the judge or the gate.
GeneratedState job(const QString& frameSet, const QString& label = QStringLiteral("挥手")) {
    return GeneratedState{frameSet, QStringLiteral("«") + frameSet + QStringLiteral("» 的动作"), {}, label};
}

// One action loop of a run with the scripted cloud renderer.
struct Loop {
    RunBench bench;
    // Shared with the coroutine; the tests read its notes after the loop has ended.
    std::shared_ptr<PetGenerator::RunContext> run = std::make_shared<PetGenerator::RunContext>();
    std::shared_ptr<Judge> judge = std::make_shared<Judge>();

    // Sets up a run with a renderer but no judge, so the gate alone decides until withJudge is
    // called.
    Loop() {
        run->personaId = bench.personaId;
        run->neutralPng = PngWriter::encode(ActionClips::scene(24)).value_or(QByteArray());
        run->neutralDataUrl = QStringLiteral("data:image/png;base64,") + run->neutralPng.toBase64();
        run->judgeStyle = QStringLiteral("水彩");
        run->cloudI2v = cloudRenderer(bench.renders);
        run->onProgress = bench.receiver();
        run->http = &test::http().render;
    }
    // The lambda holds the shared pointer, so answers may still be set after this call. It hands
    // that pointer to judgeWith as a parameter instead of being a coroutine itself, whose captures
    // would last no longer than the lambda.
    void withJudge() {
        run->cloudJudge = [j = judge](QString pair, QString action, QString style) {
            return judgeWith(j, pair, action, style);
        };
    }
    // When the renders outnumber the answers the last one repeats: a single still clip serves all
    // three attempts.
    void script(const QString& frameSet, QList<Result<QUrl>> answers) {
        bench.renders->answers.insert(frameSet, std::move(answers));
    }
    std::optional<ResolvedClip> resolve(const GeneratedState& state) {
        Pending<std::optional<ResolvedClip>> pending(PetGenerator::resolveAction(run, state));
        // Drives the bench's waits until the coroutine is done; only then is its result taken.
        if (!bench.waits.run([&] { return pending.done(); })) {
            ADD_FAILURE() << "the loop got stuck";
            // A clip with an odd name instead of nullopt, because several tests expect nullopt and
            // would take a stuck loop for a proper refusal.
            return ResolvedClip{QStringLiteral("stuck"), {}};
        }
        return pending.wait();
    }
    // The path contains the attempt number, so comparing with this clip also checks which attempt
    // won.
    ResolvedClip accepted(const QString& frameSet, int attempt) const {
        return ResolvedClip{frameSet, PetGenerator::clipPath(run->personaId, frameSet, attempt).value_or("")};
    }
    qint64 waitedMs() const { return bench.clock.now().toMSecsSinceEpoch() - start; }

    // Its initializer reads the bench's clock, so bench has to stay declared above it.
    qint64 start = bench.clock.nowMs();
};

}  // namespace

// An attempt allows three tries with pauses between them and none after the last. Two errors cost
// 5 s and 10 s, and the third try brings the clip. Three errors cost the same 15 s, then attempt 2
// gets the clip on its first try. Hence both cases share the expected waits.
TEST(PetGeneratorResolve, FailedRendersPauseFiveThenTenSecondsWithinAnAttempt) {
    const struct {
        const char* name;
        QList<Result<QUrl>> answers;  // filled with the bench's clip below when empty
        int errors;
        QStringList notes;
        int acceptedAttempt;
    } cases[] = {
        {"two failures, then a clip", {}, 2, {}, 1},
        // Only the third error is noted; the next attempt starts at once with the same prompt.
        {"three failures, then a clip", {}, 3, {"wave-video#1: 第3次失败"}, 2},
    };
    for (const auto& c : cases) {
        Loop loop;
        QList<Result<QUrl>> answers;
        for (int i = 1; i <= c.errors; ++i) {
            answers << relayError(QString("第%1次失败").arg(i));
        }
        answers << loop.bench.goodClip;
        loop.script("wave", answers);

        EXPECT_EQ(loop.resolve(job("wave")), loop.accepted("wave", c.acceptedAttempt)) << c.name;
        EXPECT_EQ(loop.run->notes, c.notes) << c.name;
        EXPECT_EQ(loop.bench.waits.started(), (QList<std::chrono::milliseconds>{5s, 10s})) << c.name;
        EXPECT_EQ(loop.waitedMs(), 15000) << c.name;
        EXPECT_TRUE(loop.bench.texts.isEmpty()) << c.name;
        ASSERT_EQ(loop.bench.renders->prompts.size(), c.errors + 1) << c.name;
        // A failed render says nothing about the picture, so it adds no correction to the prompt.
        EXPECT_EQ(loop.bench.renders->prompts.last(), loop.bench.renders->prompts.first()) << c.name;
    }
}

TEST(PetGeneratorResolve, GateFailuresReportEachAttemptAndCarryTheFixesOnce) {
    Loop loop;
    loop.script("wave", {loop.bench.stillClip});
    EXPECT_EQ(loop.resolve(job("wave")), std::nullopt);

    const QString reason = QStringLiteral("运动幅度 0.00 太小，几乎是静止图");
    // The count is that of the rejected attempt, so the last rejection is reported as 3/3 with no
    // render after it.
    EXPECT_EQ(loop.bench.texts, (QStringList{"wave 质检未过（" + reason + "），带修正重生 1/3…",
                                             "wave 质检未过（" + reason + "），带修正重生 2/3…",
                                             "wave 质检未过（" + reason + "），带修正重生 3/3…"}));
    EXPECT_EQ(loop.bench.fractions, (QList<std::optional<double>>{std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_TRUE(loop.run->notes.isEmpty());

    const QStringList prompts = loop.bench.renders->prompts;
    ASSERT_EQ(prompts.size(), 3);
    const QString base = job("wave").prompt;
    // Asks the gate itself for the fix, so the test does not repeat its wording. value(0) is empty
    // when there is no fix, which the next line catches.
    const QString fix = PetActionQC::gate(PetActionQC::Metrics{1, 0, 0, 0, 0, 16}, "wave").fixes.value(0);
    ASSERT_FALSE(fix.isEmpty());
    EXPECT_EQ(prompts[0], base);
    // Corrections are applied to the base prompt, not to the previous attempt's prompt.
    EXPECT_EQ(prompts[1], PetActionQC::withCorrections(base, {fix}));
    EXPECT_EQ(prompts[2], prompts[1]);  // the same fix twice in the list, once in the prompt
    EXPECT_EQ(prompts[2].count(fix), 1);
    // Every rejected clip stays where it was written.
    EXPECT_EQ(loop.bench.clips(), (QStringList{"pet_custom-run_wave_1.mp4", "pet_custom-run_wave_2.mp4",
                                               "pet_custom-run_wave_3.mp4"}));
}

// The pass flag decides, not the identity: a pass with 1 is accepted and a refusal with 5 is not.
// The text shows the first issue, or the identity when there is none. A judge error leaves a note
// instead of a text, and the next prompt stays the base.
TEST(PetGeneratorResolve, TheJudgeDecidesAfterThePassedGate) {
    const QString base = job("wave").prompt;
    const struct {
        const char* name;
        QList<Result<Verdict>> answers;
        QStringList texts;
        QStringList notes;
        QString secondPrompt;  // empty: no second render
        int acceptedAttempt;
    } cases[] = {
        {"low identity passes", {verdict(true, 1)}, {}, {}, {}, 1},
        {"rejection without issues shows the identity",
         {verdict(false, 2), verdict(true, 4)},
         {"wave 裁判未过（身份 2/5），带修正重生 1/3…"},
         {},
         base,
         2},
        {"rejection with an issue and a fix",
         {verdict(false, 5, {"换了衣服", "多了一只手"}, "保持原来的衣服"), verdict(true, 5)},
         {"wave 裁判未过（换了衣服），带修正重生 1/3…"},
         {},
         PetActionQC::withCorrections(base, {"保持原来的衣服"}),
         2},
        {"an error spends the attempt",
         {relayError("裁判超时"), verdict(true, 5)},
         {},
         {"wave#1: 裁判失败 裁判超时"},
         base,
         2},
    };
    for (const auto& c : cases) {
        Loop loop;
        loop.withJudge();
        loop.judge->answers = c.answers;
        loop.script("wave", {loop.bench.goodClip});
        EXPECT_EQ(loop.resolve(job("wave")), loop.accepted("wave", c.acceptedAttempt)) << c.name;
        EXPECT_EQ(loop.bench.texts, c.texts) << c.name;
        EXPECT_EQ(loop.run->notes, c.notes) << c.name;
        const QStringList prompts = loop.bench.renders->prompts;
        // value(1) is empty when there was one render, which matches the empty secondPrompt of the
        // first case.
        EXPECT_EQ(prompts.value(1), c.secondPrompt) << c.name;
        ASSERT_FALSE(loop.judge->calls.isEmpty()) << c.name;
        EXPECT_EQ(loop.judge->calls.first(), (QStringList{"data:image/png;base64,", "挥手", "水彩"}))
            << c.name;
    }
}

// Either way it takes three renders: one refused by the gate, one by the judge, and a last one
// that passes both.
TEST(PetGeneratorResolve, GateAndJudgeFixesAccumulateOverTheAttempts) {
    const QString gateFix = PetActionQC::gate(PetActionQC::Metrics{1, 0, 0, 0, 0, 16}, "wave").fixes.value(0);
    ASSERT_FALSE(gateFix.isEmpty());
    const QString judgeFix = QStringLiteral("保持原来的衣服");
    const QString base = job("wave").prompt;
    const struct {
        const char* name;
        bool gateFirst;  // the first attempt fails the gate and the second the judge, or the other way round
    } cases[] = {{"gate, then judge", true}, {"judge, then gate", false}};
    for (const auto& c : cases) {
        Loop loop;
        loop.withJudge();
        loop.judge->answers = {verdict(false, 3, {"换了衣服"}, judgeFix), verdict(true, 5)};
        // The first list needs two clips because the good one repeats for attempt 3. In the other
        // order the good clip has to be named again after the still one.
        loop.script("wave", c.gateFirst ? QList<Result<QUrl>>{loop.bench.stillClip, loop.bench.goodClip}
                                        : QList<Result<QUrl>>{loop.bench.goodClip, loop.bench.stillClip,
                                                              loop.bench.goodClip});
        EXPECT_EQ(loop.resolve(job("wave")), loop.accepted("wave", 3)) << c.name;
        const QStringList first = c.gateFirst ? QStringList{gateFix} : QStringList{judgeFix};
        // Fixes stand in the order they were found, so the two cases expect different prompts.
        const QStringList both =
            c.gateFirst ? QStringList{gateFix, judgeFix} : QStringList{judgeFix, gateFix};
        EXPECT_EQ(loop.bench.renders->prompts, (QStringList{base, PetActionQC::withCorrections(base, first),
                                                            PetActionQC::withCorrections(base, both)}))
            << c.name;
        // Three renders but two calls: the clip that failed the gate does not reach the judge.
        EXPECT_EQ(loop.judge->calls.size(), 2) << c.name;
    }
}

TEST(PetGeneratorResolve, TheGateJudgesTheFrameSetNotTheLabel) {
    // A figure that shifts by a pixel now and then: enough motion for an idle clip, too little for a gesture.
    const QByteArray subtle = ActionClips::build([](int i) { return ActionClips::scene(24 + (i / 3) % 2); });
    const QString clipFile = QDir(QDir::tempPath()).filePath("orvik-subtle-motion.mov");
    {
        // The inner scope closes the file, which flushes it before it is measured by name.
        QFile file(clipFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(subtle) == subtle.size());
    }
    const auto measured = PetActionQC::metrics(clipFile, PetGenerator::kClipSamples);
    // Removed before the assertions, which would leave the test and the file behind.
    QFile::remove(clipFile);
    ASSERT_TRUE(measured);
    // Checks the premise: outside this range both cases below could end the same way, and the test
    // would show nothing about label and frame set.
    ASSERT_GT(measured->motion, 0.0015);
    ASSERT_LT(measured->motion, 0.008);

    const struct {
        const char* name;
        GeneratedState state;
        bool accepted;
    } cases[] = {
        {"idle with a gesture's label", job("idle", "挥手"), true},
        {"a gesture labelled idle", job("wave", "idle"), false},
    };
    for (const auto& c : cases) {
        Loop loop;
        loop.script(c.state.frameSet, {QUrl(loop.bench.dashscope.serveClip("subtle.mp4", subtle))});
        const auto resolved = loop.resolve(c.state);
        EXPECT_EQ(resolved.has_value(), c.accepted) << c.name;
        // An accepted clip ends the loop after one render; a refused one uses up all three
        // attempts.
        EXPECT_EQ(loop.bench.renders->prompts.size(), c.accepted ? 1 : 3) << c.name;
    }
}

// An empty label falls back to the frame set as the action the judge is told.
TEST(PetGeneratorResolve, AJobWithoutALabelIsJudgedByItsFrameSet) {
    Loop loop;
    loop.withJudge();
    loop.judge->answers = {verdict(true, 5)};
    loop.script("wave", {loop.bench.goodClip});
    EXPECT_EQ(loop.resolve(job("wave", "")), loop.accepted("wave", 1));
    ASSERT_EQ(loop.judge->calls.size(), 1);
    EXPECT_EQ(loop.judge->calls[0][1], "wave");
}

TEST(PetGeneratorResolve, DownloadsThatBringNoClip) {
    const struct {
        const char* name;
        std::optional<Reply> reply;  // served for the clip; none: the renderer's address is used as it is
        QString address;
        // The tag tells the stages apart: "-video#" for a clip that could not be fetched, "#" for
        // one that could not be decoded.
        QString note;  // of every attempt, after "wave" and the attempt's tag
    } cases[] = {
        // An error page is never written, so nothing is measured or kept.
        {"404 page",
         Reply::bytes(404, "<html><body>Not Found</body></html>", "text/html"),
         {},
         "#%1: 视频解不出帧"},
        {"a clip that is no video", Reply::bytes(200, "not a video", "video/mp4"), {}, "#%1: 视频解不出帧"},
        {"dropped download",
         Reply::bytes(200, ActionClips::good(), "video/mp4").droppedMidBody(),
         {},
         "-video#%1: " + netErrorText(NetError::connectionLost)},
        {"local file", std::nullopt, "file:///etc/hosts", "-video#%1: " + netErrorText(NetError::badAddress)},
    };
    for (const auto& c : cases) {
        Loop loop;
        const QUrl url = c.reply ? QUrl(loop.bench.dashscope.serve("wave.mp4", *c.reply)) : QUrl(c.address);
        loop.script("wave", {url});
        EXPECT_EQ(loop.resolve(job("wave")), std::nullopt) << c.name;
        QStringList notes;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            notes << "wave" + c.note.arg(attempt);
        }
        EXPECT_EQ(loop.run->notes, notes) << c.name;
        EXPECT_TRUE(loop.bench.texts.isEmpty()) << c.name;
        // Goes by the case's name, so renaming that case means changing this line too. Its
        // complete 200 reply is saved once per attempt, hence three files.
        const bool written = QString(c.name) == "a clip that is no video";
        EXPECT_EQ(loop.bench.clips().size(), written ? 3 : 0) << c.name;
    }
}

// "a/b" contains a separator and ".." names the parent folder, so neither can become part of a
// clip's file name.
TEST(PetGeneratorResolve, AFrameSetThatIsNoPlainNameWritesNothing) {
    for (const QString frameSet : {"a/b", ".."}) {
        Loop loop;
        loop.script(frameSet, {loop.bench.goodClip});
        EXPECT_EQ(loop.resolve(job(frameSet)), std::nullopt) << frameSet.toStdString();
        // Has to stop the test here, since the loop below indexes three notes.
        ASSERT_EQ(loop.run->notes.size(), 3) << frameSet.toStdString();
        for (int attempt = 1; attempt <= 3; ++attempt) {
            EXPECT_TRUE(loop.run->notes[attempt - 1].startsWith(frameSet + "-video#" +
                                                                QString::number(attempt) + ": 片段无法保存"))
                << loop.run->notes[attempt - 1].toStdString();
        }
        // The name is refused before the download starts, so the clip is not even requested.
        EXPECT_EQ(loop.bench.dashscope.count("/files/good.mp4"), 0);
        EXPECT_TRUE(loop.bench.clips().isEmpty());
        EXPECT_TRUE(QDir(loop.bench.temp.path()).entryList(QDir::Files).isEmpty());
    }
}

TEST(PetGeneratorResolve, WithoutRendererAndKeyEveryTryFailsWithNoKey) {
    Loop loop;
    loop.run->cloudI2v = {};
    EXPECT_EQ(loop.resolve(job("wave")), std::nullopt);
    const QString noKey = PetGenerator::GenError::of(PetGenerator::GenError::Kind::noKey).errorDescription();
    EXPECT_EQ(loop.run->notes,
              (QStringList{"wave-video#1: " + noKey, "wave-video#2: " + noKey, "wave-video#3: " + noKey}));
    // A missing key is retried like any other failed render: three attempts with pauses of 5 s and
    // 10 s make 45 s.
    EXPECT_EQ(loop.waitedMs(), 45000);
}

TEST(PetGeneratorResolve, ACancelledRunEndsEveryAttemptAtOnceAndRendersNothing) {
    // Every render is paid for: neither the own key's service nor the cloud relay gets one more request.
    for (const bool cloud : {false, true}) {
        SCOPED_TRACE(cloud ? "relay" : "own key");
        Loop loop;
        if (!cloud) {
            loop.run->cloudI2v = {};
            loop.run->key = QStringLiteral("sk-video");
        }
        // Cancelled before the loop starts, so even the first try must not send anything.
        loop.run->cancel.cancel();
        EXPECT_EQ(loop.resolve(job("wave")), std::nullopt);
        const QString cancelled = netErrorText(NetError::cancelled);
        EXPECT_EQ(loop.run->notes, (QStringList{"wave-video#1: " + cancelled, "wave-video#2: " + cancelled,
                                                "wave-video#3: " + cancelled}));
        // Unlike other failures, a cancelled try skips the pauses, though each of the three
        // attempts still leaves its note.
        EXPECT_EQ(loop.waitedMs(), 0);
        EXPECT_EQ(loop.bench.dashscope.count(FakeDashScope::videoPath), 0);
        EXPECT_TRUE(loop.bench.renders->calls.isEmpty());
    }
}
