/*
 * Drives the store's fillMissingAnimations and checks its results in four places: the creation
 * state shown to the user, the pet's checkpoint, its job log and the reported events. The first
 * test runs a whole creation with one set failing and then fills the gap; the FillTest cases put a
 * half-finished pet on disk with leavePet and start the fill directly. Some of them plug in a
 * scripted animator to hold a run open or to choose how it ends. The work is asynchronous, so a
 * test waits for a state with runUntil or spinUntil before it compares anything.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>

#include "CreationFixture.h"
#include "companion/Personas.h"
#include "generation/GenError.h"
#include "jobs/GenFailureClassifier.h"
#include "pet/PetPackStore.h"

using namespace orvik;
using namespace orvik::test;

namespace {

// Serves both as the signal that a fill has ended well and as the text that must stay up until the
// clock has moved a full second.
const QString kFilled = QStringLiteral("补全完成 ✓");
// The fixed head of the partial result's message. The first test cuts it off by its length, so
// what remains is the variable reason alone.
const QString kPartialStart = QStringLiteral(
    "已生成部分动作，还缺：wave。到「管理我的宠物」点补全动画即可，已有动作不会重跑。\n原因：");

}  // namespace

TEST_F(CreationEndToEnd, APartialPetIsUsableAtOnceAndTheFillRendersOnlyWhatIsMissing) {
    // Makes the wave set fail while idle goes through; emptying the list later lets the same set
    // succeed.
    failing = {"wave"};
    PetStore& s = ownKeyStore();
    const QString id = createAndApprove();
    ASSERT_TRUE(s.creation().genOutcome());
    // A copy taken before the fill, so the comparison near the end of the test is against the
    // creation's own result.
    const GenOutcome outcome = *s.creation().genOutcome();
    EXPECT_EQ(outcome.kind, GenOutcome::Kind::failed);
    EXPECT_TRUE(outcome.petUsable);
    ASSERT_TRUE(outcome.message.startsWith(kPartialStart)) << outcome.message.toStdString();
    const QString reason = outcome.message.mid(kPartialStart.size());
    EXPECT_FALSE(reason.isEmpty());
    // The limit applies to the reason without the fixed head, and the reason must name the failed
    // set first.
    EXPECT_LE(reason.size(), 220);
    EXPECT_TRUE(reason.startsWith("wave")) << reason.toStdString();
    const QJsonObject event = events(2).last();
    EXPECT_EQ(event.value("stage"), "animate_partial");
    EXPECT_EQ(event.value("code"), "partial_animations");
    EXPECT_EQ(s.companion().persona().id, id);
    EXPECT_EQ(recordingPet.persona, id);
    EXPECT_EQ(framesOf(id, "idle").size(), 60);
    EXPECT_TRUE(framesOf(id, "wave").isEmpty());
    // The baseline for the render count. The check after the fill expects exactly one more, so
    // rendering idle again would show up as a higher number.
    const int renders = dashscope.count(FakeDashScope::videoPath);

    failing.clear();
    // Emptied so that the progress steps checked below come from the fill and not from the
    // creation before it.
    moments.clear();
    s.fillMissingAnimations(id);
    EXPECT_TRUE(contains({{"补全动画：还缺 1 组（wave）…", 0.08}, {"正在连接账号…", 0.1}}));
    EXPECT_EQ(s.creation().genError(), std::nullopt);
    // The wait also ends on an error, so a failed fill is reported by the next check and not as a
    // timeout.
    ASSERT_TRUE(runUntil([&] { return s.creation().genProgress() == kFilled || s.creation().genError(); }))
        << s.creation().genProgress().value_or("-").toStdString();
    EXPECT_EQ(s.creation().genError(), std::nullopt);
    EXPECT_DOUBLE_EQ(s.creation().genFraction(), 1.0);
    EXPECT_EQ(dashscope.count(FakeDashScope::videoPath), renders + 1) << "only wave is rendered";
    EXPECT_EQ(framesOf(id, "wave").size(), 60);
    EXPECT_EQ(checkpoint(id).value("stage"), "complete");
    EXPECT_TRUE(contains({{"补全中：还缺 1 组…", 0.35}, {kFilled, 1.0}}));
    const QJsonObject logged = lines(petFile(id, "job-log.jsonl")).last();
    EXPECT_EQ(logged.value("stage"), "complete");
    EXPECT_EQ(logged.value("code"), "fill_complete");
    EXPECT_EQ(logged.value("message"), "fill ok");
    EXPECT_EQ(logged.value("missingFrameSets"), QJsonArray());

    // The finished text stays for 1000 ms: after 999 ms it is still there, and one more
    // millisecond clears both the text and the fraction.
    clock.advance(std::chrono::milliseconds(999));
    settle();
    EXPECT_EQ(s.creation().genProgress(), kFilled);
    clock.advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_EQ(s.creation().genProgress(), std::nullopt);
    EXPECT_DOUBLE_EQ(s.creation().genFraction(), 0);
    EXPECT_EQ(s.creation().genError(), std::nullopt);
    EXPECT_EQ(s.creation().genOutcome(), outcome) << "the fill never sets the outcome";
    // The creation sent the events at index 0 and 1; the fill adds its start at 2 and its end at
    // 3.
    const QList<QJsonObject> sent = events(4);
    EXPECT_EQ(sent[2].value("stage"), "fill_start");
    EXPECT_EQ(sent[2].value("message"), "missing wave");
    EXPECT_EQ(sent[3].value("stage"), "complete");
}

// A custom pet with its picture and pack, idle baked and wave missing.
class FillTest : public CreationEndToEnd {
protected:
    // Writes only the parts asked for, so a test can take away one precondition of the fill at a
    // time. With the defaults the pack names idle and wave, and only idle has frames, which leaves
    // wave as the one missing set. ASSERT_TRUE needs a function that returns void, and on failure
    // it leaves this helper, not the calling test.
    void leavePet(const QString& id, bool styled = true, bool manifest = true, bool waveBaked = false) {
        if (styled) {
            home.write(".orvik/pets/" + id + "/styled.png", character);
        }
        if (manifest) {
            ASSERT_TRUE(PetPackStore::save(
                *PetPack::decode(QJsonDocument(packProposal({"idle", "wave"})).toJson()), id));
        }
        // Eight frames are enough for a set to count as present: a later test sees idle among the
        // sets the animator is told to skip.
        writeFrameSet(home, id, "idle", 8);
        if (waveBaked) {
            writeFrameSet(home, id, "wave", 8);
        }
    }
};

// A creation is parked at the question about its picture, and each refused fill must set the error
// text while the token, the progress and the question stay as they were.
TEST_F(FillTest, TheFourRefusalsLeaveARunningJobAlone) {
    struct Row {
        const char* id;
        bool styled;
        bool manifest;
        bool complete;
        const char* error;
    };
    const QList<Row> rows{
        {"orvik", true, true, false, "只能给自定义宠物补全动画。"},
        {"custom-done", true, true, true, "这只宠物动作已齐全，无需补全。"},
        {"custom-nopicture", false, true, false, "找不到这只宠物的形象图，无法补全。请重新上传参考图生成。"},
        {"custom-nopack", true, false, false, "缺少动作包，无法补全。请用同一张参考图重新走一遍生成。"},
    };
    PetStore& s = ownKeyStore();
    start();
    ASSERT_TRUE(runUntil([&] { return s.creation().awaitingImageApproval(); }));
    // The token identifies the job. Finding the same one, not cancelled, after each refusal shows
    // that the job was neither replaced nor stopped.
    const CancelToken running = s.petMaker().currentToken();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        // The built-in pet is refused for its id, so no files are laid out for it and the flags in
        // its row go unused.
        if (QString(row.id).startsWith("custom-")) {
            leavePet(row.id, row.styled, row.manifest, row.complete);
        }
        s.fillMissingAnimations(row.id);
        // The four texts all differ, so a row cannot pass on the error left by the row before.
        EXPECT_EQ(s.creation().genError(), QString(row.error));
        EXPECT_EQ(s.petMaker().currentToken(), running);
        EXPECT_FALSE(running.isCancelled());
        EXPECT_TRUE(s.creation().awaitingImageApproval());
        EXPECT_EQ(s.creation().genProgress(), kQuestion);
        EXPECT_FALSE(QFile::exists(petFile(row.id, "checkpoint.json"))) << "nothing recorded";
    }
}

TEST_F(FillTest, AFillStartedDuringACreationReplacesItAndTheOldReportsChangeNothing) {
    auto script = std::make_shared<ScriptedAnimator>();
    script->home = &home;
    // The long hold keeps the scripted calls open, so the creation is still running when the fill
    // begins and both can send reports afterwards.
    script->hold = std::chrono::hours(1);
    PetStore& s = ownKeyStore();
    s.petMaker().setAnimator(scripted(script));
    start();
    ASSERT_TRUE(runUntil([&] { return s.creation().awaitingImageApproval(); }));
    // Read before the second pet's folder exists, while the new pet is the one to be found.
    const QString created = pets().first();
    answer(Verdict::approved);
    // The creation must have reached the animator first; otherwise calls[0] below would not be its
    // call.
    ASSERT_TRUE(spinUntil([&] { return script->calls.size() == 1; }));

    leavePet("custom-other");
    moments.clear();
    s.fillMissingAnimations("custom-other");
    EXPECT_TRUE(contains({{"补全动画：还缺 1 组（wave）…", 0.08}}));
    ASSERT_TRUE(spinUntil([&] { return script->calls.size() == 2; }));
    // The fill hands over the sets that already have frames as the ones to skip, and uses the
    // pet's stored picture as the source.
    EXPECT_EQ(script->calls[1].skip, QSet<QString>{"idle"});
    EXPECT_EQ(script->calls[1].from, petFile("custom-other", "styled.png"));
    // The replaced creation still records its own end as cancelled in its own checkpoint, while
    // the creation state already belongs to the fill.
    ASSERT_TRUE(spinUntil([&] { return checkpoint(created).value("lastErrorCode") == "cancelled"; }));
    settle();
    EXPECT_EQ(s.creation().genOutcome(), std::nullopt);
    EXPECT_EQ(s.creation().genProgress(), QString("补全中：还缺 1 组…"));
    EXPECT_DOUBLE_EQ(s.creation().genFraction(), 0.35);

    // Gives the old run a finished set to find when its late report comes in. The set goes into
    // that pet's checkpoint, but the shown progress and completed sets do not change.
    writeFrameSet(home, created, "idle", 8);
    script->calls[0].progress("旧任务的进度", 0.5);
    EXPECT_EQ(s.creation().genProgress(), QString("补全中：还缺 1 组…"));
    EXPECT_DOUBLE_EQ(s.creation().genFraction(), 0.35);
    EXPECT_TRUE(s.creation().genCompletedSets().isEmpty());
    EXPECT_EQ(checkpoint(created).value("completedFrameSets"), QJsonArray({"idle"}))
        << "the old run's bookkeeping goes on";
    // The fill's own reports do reach the fields.
    script->calls[1].progress("补全的进度", 1.0);
    EXPECT_EQ(s.creation().genProgress(), QString("补全的进度"));
    // The animator's 1.0 is shown as 0.95; the full 1.0 comes together with the finished text, as
    // in the first test.
    EXPECT_DOUBLE_EQ(s.creation().genFraction(), 0.95);
}

TEST_F(FillTest, WithoutSignInOrAccessTheRunStopsAndRecordsNothingMore) {
    struct Row {
        const char* id;
        bool signedIn;
        const char* error;
    };
    const QList<Row> rows{
        {"custom-signedout", false, "请先登录后再补全动画。"},
        {"custom-noaccess", true, "造宠功能尚未开通，无法补全动画。"},
    };
    // Without an own key in the environment the run depends on the account, and the entitlements
    // set next deny access.
    const ScopedEnv noKey("DASHSCOPE_API_KEY", std::nullopt);
    cloud.entitlements = QJsonObject{{"allowed", false}};
    int sent = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        // The signed-out row has to come first, because nothing in this loop signs out again.
        if (row.signedIn) {
            signIn(3600, true, "none");
        }
        PetStore& s = makeStore();
        waits.leaveAlone(&s);
        leavePet(row.id);
        s.fillMissingAnimations(row.id);
        ASSERT_TRUE(runUntil([&] { return s.creation().genError().has_value(); }));
        EXPECT_EQ(s.creation().genError(), QString(row.error));
        EXPECT_EQ(s.creation().genProgress(), std::nullopt);
        EXPECT_DOUBLE_EQ(s.creation().genFraction(), 0);
        // Each row may add one event, so the total after row n is n; an event for the failure
        // would push it higher.
        sent += 1;
        settle();
        EXPECT_EQ(events(sent).size(), sent) << "only the start's event";
        const QList<QJsonObject> logged = lines(petFile(row.id, "job-log.jsonl"));
        ASSERT_EQ(logged.size(), 1);
        EXPECT_EQ(logged.first().value("stage"), "fill_start");
        // The checkpoint must not carry an error code: being stopped here is not recorded as a
        // failed run.
        EXPECT_FALSE(checkpoint(row.id).contains("lastErrorCode"));
    }
}

TEST_F(FillTest, AGeneratorErrorEndsInTheFailurePath) {
    struct Row {
        const char* id;
        Error error;
        const char* stage;
    };
    const QList<Row> rows{
        {"custom-timeout", PetGenerator::GenError::of(PetGenerator::GenError::Kind::timeout).toError(),
         "failed"},
        {"custom-partial",
         PetGenerator::GenError::partialAnimations({"wave"}, "wave: render refused").toError(),
         "animate_partial"},
    };
    PetStore& s = ownKeyStore();
    auto script = std::make_shared<ScriptedAnimator>();
    script->home = &home;
    s.petMaker().setAnimator(scripted(script));
    int sent = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        leavePet(row.id);
        script->result = row.error;
        s.fillMissingAnimations(row.id);
        // Each row sends a start and a failure, so the failure sits at index 1 for the first row
        // and 3 for the second.
        sent += 2;
        // For the second row this wait means something only because starting a fill clears the
        // error of the previous one.
        ASSERT_TRUE(runUntil([&] { return s.creation().genError().has_value(); }));
        // The expected text and code come from the classifier, so this checks that the fill passes
        // them on unchanged, not how they are worded.
        const GenFailure failure = GenFailureClassifier::classify(row.error);
        EXPECT_EQ(s.creation().genError(), failure.userMessage);
        EXPECT_EQ(s.creation().genProgress(), std::nullopt);
        EXPECT_DOUBLE_EQ(s.creation().genFraction(), 0);
        EXPECT_EQ(checkpoint(row.id).value("lastErrorCode"), failure.reportCode());
        const QJsonObject event = events(sent).value(sent - 1);
        EXPECT_EQ(event.value("stage"), row.stage);
        EXPECT_EQ(event.value("code"), failure.reportCode());
        EXPECT_EQ(event.value("message"), failure.userMessage);
        EXPECT_EQ(event.value("fingerprint"), "fill-" + QString(row.id));
    }
}

// The script is given no error here, yet wave still has no frames afterwards. The end of the run
// is therefore judged by the frames present, not just by the animator's answer.
TEST_F(FillTest, AFillThatLeavesASetMissingSaysWhichAndSelectsTheFilledPet) {
    PetStore& s = ownKeyStore();
    auto script = std::make_shared<ScriptedAnimator>();
    script->home = &home;
    s.petMaker().setAnimator(scripted(script));
    leavePet("custom-listed");
    OrvikPersona listed;
    listed.id = "custom-listed";
    listed.name = "小团";
    listed.tier = 2;
    ASSERT_TRUE(Personas::commitCustom(listed));
    // Another pet is selected first, so the persona checks below hold only if the fill itself
    // switches to the filled pet.
    s.setPersona(Personas::orvik());
    s.fillMissingAnimations("custom-listed");
    ASSERT_TRUE(runUntil([&] { return s.creation().genError().has_value(); }));
    EXPECT_EQ(s.creation().genError(), QString("仍缺：wave。可再点补全动画重试。"));
    EXPECT_EQ(s.creation().genProgress(), std::nullopt);
    EXPECT_DOUBLE_EQ(s.creation().genFraction(), 0);
    EXPECT_EQ(s.companion().persona().id, "custom-listed");
    EXPECT_EQ(recordingPet.persona, "custom-listed");
    // QList::value gives an empty object when the second event is absent, so the checks fail
    // cleanly instead of reading out of range.
    const QJsonObject event = events(2).value(1);
    EXPECT_EQ(event.value("stage"), "animate_partial");
    EXPECT_EQ(event.value("code"), "partial_animations");
    EXPECT_EQ(event.value("message"), "still missing wave");
    const QJsonObject logged = lines(petFile("custom-listed", "job-log.jsonl")).last();
    EXPECT_EQ(logged.value("code"), "partial_animations");
    // The log lists the gaps by name; after a complete fill the same field is an empty array.
    EXPECT_EQ(logged.value("missingFrameSets"), QJsonArray({"wave"}));
}
