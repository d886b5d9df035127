/*
 * Drives the pet maker through creations and fills against a fake cloud, a fake clock and an
 * animator that can be held, and reads the results from the host's fields, the checkpoints on disk
 * and the requests the server received. Much of it concerns replacement: a new job cancels the
 * token of the one before, and the old run, whenever it wakes, may record its cancellation but
 * must not touch what the new run shows. The tests spin the event loop until a run reaches a known
 * point, act there, and then check what was left unsaid. The rest covers account checks, missing
 * sets, oversized checkpoints and job events.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>

#include "JobFixture.h"
#include "companion/Personas.h"
#include "jobs/RelayClosures.h"
#include "platform/BuildInfo.h"
#include "platform/Files.h"
#include "support/StderrCapture.h"

using namespace orvik;
using namespace orvik::test;
using Reply = FakeHttpServer::Reply;

namespace {

const QString kSignedOut = QStringLiteral("请先在设置里登录，再创建会动的宠物。");

bool committed(const QString& id) {
    const QList<OrvikPersona> customs = Personas::customs();
    return std::any_of(customs.cbegin(), customs.cend(), [&](const OrvikPersona& p) { return p.id == id; });
}

// A render's answer, once it came; shared with the task that waits for it, which may outlive a failed test.
struct Rendering {
    // Empty until the answer is stored, which is what the waiting test polls for.
    std::optional<Result<QUrl>> result;
};

// Both parameters are taken by value so that they live in the coroutine's frame. The task may
// resume after the test body has returned, when references to its locals would dangle.
QCoro::Task<> renderInto(PetGenerator::CloudI2v i2v, std::shared_ptr<Rendering> out) {
    QCoro::Task<Result<QUrl>> rendering = i2v("wave", "data:,");
    out->result = co_await std::move(rendering);
}

}  // namespace

class PetMakerTest : public JobFixture {
protected:
    // The maker has to exist before the animator can be set on it. Tests begin signed in, and one
    // that needs the signed-out case logs out itself.
    PetMakerTest() {
        signIn();
        makeMaker();
        held.home = &home;
        maker->setAnimator(held.animator());
        photo = home.write("photos/cat.png", jobPicture(Qt::darkYellow));
    }
    // Replaces the animation step. A call shows up in calls and stays pending until letGo(), which
    // gives a test a fixed point at which to replace the run; bake names the sets a call produces.
    HeldAnimator held;
    QString photo;
};

TEST_F(PetMakerTest, ANewJobCancelsTheOneBefore) {
    const CancelToken first = maker->currentToken();
    startCreation(photo);
    const CancelToken second = maker->currentToken();
    EXPECT_TRUE(first.isCancelled());
    EXPECT_FALSE(second.isCancelled());
    // The second argument lists the sets the pet should have, the third those it already has. Here
    // wave is missing, so the fill has work to do and is accepted.
    leavePet("custom-b", {"idle", "wave"}, {"idle"});
    maker->startFill("custom-b");
    EXPECT_TRUE(second.isCancelled());
    EXPECT_FALSE(maker->currentToken().isCancelled());
    // A refused fill leaves the running job alone.
    const CancelToken running = maker->currentToken();
    // An equal token proves that the refusal comes before the token is replaced; otherwise a
    // rejected fill would stop a good job.
    maker->startFill("orvik");
    EXPECT_EQ(maker->currentToken(), running);
    EXPECT_FALSE(running.isCancelled());
}

TEST_F(PetMakerTest, TheStartReadsThePhotoOnceOffTheMainThread) {
    startCreation(photo);
    // The start returns before the worker's reading is back: nothing of the job is on record yet.
    EXPECT_FALSE(QFile::exists(home.file(".orvik/jobs/history.jsonl")));
    EXPECT_EQ(host.progress, QString("准备中…"));
    QString id;
    // Connecting after the start is early enough, because the signal waits for the worker's
    // reading and the event loop has not run yet.
    QObject::connect(maker.get(), &PetMaker::creationBegan, [&id](const QString& pet) { id = pet; });
    ASSERT_TRUE(spinUntil([&] { return !id.isEmpty(); }));
    // The recorded hash and the saved source picture must both match the photo's bytes.
    EXPECT_EQ(checkpoint(id).value("imageContentHash"),
              PetGenCheckpoint::imageContentHashOf(*readFile(photo)));
    EXPECT_EQ(*readFile(home.file(".orvik/pets/" + id + "/source.png")), *readFile(photo));
}

TEST_F(PetMakerTest, AStopAtTheAccountChecksIsAFailedOutcomeAndDropsThePendingAvatar) {
    auth().logout();
    const QString avatar = *Personas::savePendingImage(jobPicture(Qt::red), "png", "avatar");
    ASSERT_TRUE(QFile::exists(avatar));
    maker->startCreation(CreationRequest{"团子", "像素风", "懒洋洋", "爱吃鱼", photo, avatar, "", ""});
    ASSERT_TRUE(spinUntil([&] { return host.outcome.has_value(); }));
    EXPECT_EQ(host.outcome, (GenOutcome{GenOutcome::Kind::failed, kSignedOut, false}));
    EXPECT_EQ(host.error, kSignedOut);
    EXPECT_EQ(host.progress, std::nullopt);
    // The pending avatar was saved before the request was made, so a start that stops early has to
    // delete it or the file would stay behind.
    EXPECT_FALSE(QFile::exists(avatar));
    EXPECT_TRUE(QDir(home.file(".orvik/pets")).entryList({"custom-*"}, QDir::Dirs).isEmpty());
}

// ---------------------------------------------------------------------------------------------------------------
// Cancellation

TEST_F(PetMakerTest, AReplacedRunsRelayCallsSendNothingAndEndTheirTransfer) {
    relayOn();
    (void)await(maker->syncCloudBridge());
    // The server never completes this answer, so the transfer can end only through the cancel.
    cloud.server().on("POST", "/api/pet/i2v", Reply::stall());
    CancelToken run;
    const RelayClosures relay = RelayClosures::of(*maker, run);
    // A transfer in flight ends when its run is cancelled.
    auto rendering = std::make_shared<Rendering>();
    QCoro::Task<> task = renderInto(relay.i2v, rendering);
    // Cancelling before the request reached the server would test just the refusal to send, not
    // the end of a running transfer.
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/pet/i2v") == 1; }));
    run.cancel();
    ASSERT_TRUE(spinUntil([&] { return rendering->result.has_value(); })) << "the transfer kept going";
    EXPECT_FALSE(*rendering->result);
    // A cancelled run sends nothing more, whichever relay function it calls.
    EXPECT_FALSE(await(relay.i2v("wave", "data:,")));
    EXPECT_FALSE(await(relay.judge("data:,", "wave", "")));
    EXPECT_FALSE(await(relay.pose("data:,", "p")));
    EXPECT_FALSE(await(relay.poseFrame("data:,", "sit", "坐", "")));
    // The one i2v request is the transfer from before the cancel; the four calls after it add
    // none.
    for (const QString path : {"/api/pet/i2v", "/api/pet/judge", "/api/pet/stylize", "/api/pet/pose"}) {
        EXPECT_EQ(cloud.count(path), path == "/api/pet/i2v" ? 1 : 0) << path.toStdString();
    }
}

TEST_F(PetMakerTest, AGeneratorThatReturnsAfterItsRunWasReplacedCommitsNothing) {
    // The job left behind matches the photo, so the creation resumes custom-a and goes on to the
    // animation. With both sets baked it would be committed, and only the replacement stands in
    // the way.
    leaveDesignedJob("custom-a", photo, {"idle", "wave"});
    leavePet("custom-b", {"idle", "wave"}, {"idle"});
    held.bake = {"idle", "wave"};
    startCreation(photo);
    ASSERT_TRUE(spinUntil([&] { return held.calls.size() == 1; }));
    ASSERT_EQ(held.calls[0].personaId, "custom-a");
    maker->startFill("custom-b");
    ASSERT_TRUE(spinUntil([&] { return held.calls.size() == 2; }));
    // Drops the lines written before the release, so the checks below see only what the two runs
    // say afterwards.
    host.progressLines.clear();
    held.letGo();
    // This record is the old run's last visible trace, so waiting for it makes the negative checks
    // below meaningful.
    ASSERT_TRUE(spinUntil([&] { return checkpoint("custom-a").value("lastErrorCode") == "cancelled"; }));
    test::settleDeletes();
    EXPECT_FALSE(committed("custom-a"));
    EXPECT_FALSE(host.adopted.contains("custom-a"));
    EXPECT_EQ(host.outcome, std::nullopt) << "the replaced run wrote no outcome";
    EXPECT_FALSE(host.progressLines.contains("完成 ✓"));
    EXPECT_FALSE(host.progressLines.contains("正在装载…"));
    EXPECT_EQ(host.progress, QString("补全完成 ✓")) << "the fill's own end";
}

TEST_F(PetMakerTest, ANewStartDuringTheSuccessPauseKeepsTheOldRunOutOfItsFields) {
    leaveDesignedJob("custom-a", photo, {"idle", "wave"});
    leavePet("custom-b", {"idle", "wave"}, {"idle"});
    held.bake = {"idle", "wave"};
    // Released in advance, so the first run passes the animation without stopping; free is set
    // back to false below to hold the fill.
    held.letGo();
    startCreation(photo);
    ASSERT_TRUE(spinUntil([&] { return host.progress == QString("完成 ✓"); }));
    EXPECT_TRUE(committed("custom-a"));
    held.free = false;
    maker->startFill("custom-b");  // held: it stays running
    ASSERT_TRUE(spinUntil([&] { return held.calls.size() == 2; }));
    // Moves the clock on so that the old run wakes from its pause. It must find itself replaced
    // and leave outcome and progress to the fill, which lacks one of its two sets.
    clock.advance(std::chrono::milliseconds(1200));
    test::settleDeletes();
    EXPECT_EQ(host.outcome, std::nullopt);
    EXPECT_EQ(host.progress, QString("补全中：还缺 1 组…"));
    EXPECT_EQ(checkpoint("custom-a").value("stage"), "complete") << "a committed pet records no cancel";
}

TEST_F(PetMakerTest, AReplacedRunsFailedSyncSaysNothing) {
    relayOn();
    // The error body moves into a piece that is held back, and the plain body is cleared so that
    // it is not sent as well. The first sync thus fails only at proceed(), after the second run
    // has taken over.
    Reply late = Reply::json(500, {{"error", "down"}});
    late.pieces = {FakeHttpServer::Piece::heldBack(late.body)};
    late.body.clear();
    cloud.server().onSequence("POST", "/api/sync", {late, Reply::stall()});
    startCreation(photo, "风格 A");
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/sync") == 1; }));
    startCreation(photo, "风格 B");
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/sync") == 2; }));
    cloud.server().proceed();
    // The first run's id is not known here, so the test looks through the pet folders for a
    // checkpoint marked as cancelled.
    ASSERT_TRUE(spinUntil([&] {
        const auto ids = QDir(home.file(".orvik/pets")).entryList({"custom-*"}, QDir::Dirs);
        return std::any_of(ids.cbegin(), ids.cend(), [&](const QString& id) {
            return checkpoint(id).value("lastErrorCode") == "cancelled";
        });
    }));
    test::settleDeletes();
    EXPECT_FALSE(host.progressLines.contains("同步不稳，继续尝试生成…"));
    // The second run still waits on its stalled sync, so this line is its own and the late failure
    // did not overwrite it.
    EXPECT_EQ(host.progress, QString("正在同步…"));
}

TEST_F(PetMakerTest, AReplacedFillThatReturnsWithASetMissingWritesNothing) {
    leavePet("custom-a", {"idle", "wave"}, {"idle"});
    leavePet("custom-b", {"idle", "wave"}, {"idle"});
    maker->startFill("custom-a");
    ASSERT_TRUE(spinUntil([&] { return held.calls.size() == 1; }));
    held.bake = {"wave"};  // the second call, custom-b's, bakes what it misses; custom-a's baked nothing
    maker->startFill("custom-b");
    ASSERT_TRUE(spinUntil([&] { return held.calls.size() == 2; }));
    held.letGo();
    ASSERT_TRUE(spinUntil([&] { return host.progress == QString("补全完成 ✓"); }));
    test::settleDeletes();
    // A fill that ends with a set missing normally reports it as an error; custom-a still lacks
    // wave, but its run was replaced.
    EXPECT_EQ(host.error, std::nullopt);
    EXPECT_EQ(host.shown, QStringList{"custom-b"}) << "the replaced fill shows no pet";
    EXPECT_EQ(checkpoint("custom-a").value("lastErrorCode"), "cancelled");
}

// The record names the missing sets with a bare comma, the user's text with the ideographic one.
TEST_F(PetMakerTest, TwoMissingSetsAreJoinedWithACommaForTheRecordAndTheIdeographicCommaForTheUser) {
    const QStringList sets{"idle", "sleep", "wave"};
    // Spins because events may reach the server after the outcome is set. Pet, stage and message
    // must match in the same event, not spread over several.
    const auto eventSaid = [&](const QString& pet, const QString& message) {
        return spinUntil([&] {
            const auto sent = cloud.requests("/api/pet/job-event");
            return std::any_of(sent.cbegin(), sent.cend(), [&](const auto& r) {
                const QJsonObject event = r.json();
                return event.value("personaId") == pet && event.value("stage") == "animate_partial" &&
                       event.value("message") == message;
            });
        });
    };
    // The creation: a partial result with two sets missing.
    leaveDesignedJob("custom-a", photo, sets);
    held.bake = {"idle"};
    held.letGo();
    startCreation(photo);
    ASSERT_TRUE(spinUntil([&] { return host.outcome.has_value(); }));
    const QString partial = "宠物已可用，但还缺动画：sleep、wave。请到「管理我的宠物」点补全动画。";
    EXPECT_EQ(host.outcome, (GenOutcome{GenOutcome::Kind::failed, partial, true}));
    EXPECT_TRUE(eventSaid("custom-a", "missing sleep,wave"));
    // The fill that leaves both missing.
    held.bake.clear();
    leavePet("custom-b", sets, {"idle"});
    maker->startFill("custom-b");
    // Checked without spinning, so the line has to be written before startFill returns.
    EXPECT_TRUE(host.progressLines.contains("补全动画：还缺 2 组（sleep、wave）…"))
        << host.progressLines.join('|').toStdString();
    // Waits for the fill's own prefix, since the creation before it may have left another text in
    // the error field.
    ASSERT_TRUE(spinUntil([&] { return host.error && host.error->startsWith("仍缺"); }));
    EXPECT_EQ(host.error, QString("仍缺：sleep、wave。可再点补全动画重试。"));
    EXPECT_TRUE(eventSaid("custom-b", "still missing sleep,wave"));
}

// A checkpoint is a few hundred bytes: one past 1 MiB is not read, and the job that would have resumed it
// starts anew and says why.
TEST_F(PetMakerTest, ACheckpointPastItsLimitIsNotResumed) {
    const QString line = "[GEN] checkpoint of custom-a not read: 1048577 bytes, over its 1 MiB limit";
    const struct {
        qint64 size;
        bool resumed;
    } cases[] = {{1 << 20, true}, {(1 << 20) + 1, false}};  // the resumed row first: its run stays held
    for (const auto& c : cases) {
        // Clears the previous row's pets, so that no other job can be resumed.
        QDir(home.file(".orvik/pets")).removeRecursively();
        leaveDesignedJob("custom-a", photo, {"idle"});
        const QString file = home.file(".orvik/pets/custom-a/checkpoint.json");
        QByteArray padded = *readFile(file);
        ASSERT_LT(padded.size(), c.size);
        // Pads to the exact size: a file of 400 bytes would get 1048176 spaces to reach 1 MiB. The
        // content stays valid, so size alone decides between the rows.
        padded.append(QByteArray(c.size - padded.size(), ' '));  // JSON may end in white space
        home.write(".orvik/pets/custom-a/checkpoint.json", padded);

        test::StderrCapture err;
        QString began;
        const auto connection = QObject::connect(maker.get(), &PetMaker::creationBegan,
                                                 [&began](const QString& id) { began = id; });
        startCreation(photo);
        ASSERT_TRUE(spinUntil([&] { return !began.isEmpty(); })) << c.size;
        // The lambda refers to this row's local variable, so the connection must not outlive the
        // row.
        QObject::disconnect(connection);
        EXPECT_EQ(began == "custom-a", c.resumed) << c.size << " began " << began.toStdString();
        EXPECT_EQ(err.text().contains(line.toUtf8()), !c.resumed) << err.text().toStdString();
        if (c.resumed) {
            // Held at the animation from here on, so it writes nothing into the next row's folder.
            ASSERT_TRUE(spinUntil([&] { return !held.calls.isEmpty(); }));
        }
    }
}

TEST_F(PetMakerTest, SyncCloudBridgeCopiesTheClientAndItsTokenSource) {
    await(maker->syncCloudBridge());
    const CloudPetBridge& bridge = maker->cloudBridge();
    EXPECT_EQ(bridge.base, api->base());
    // Compares addresses: the bridge has to point at the same token source, not at a copy of it.
    EXPECT_EQ(bridge.tokenSource, &auth());
}

// What a job tells the cloud: the running build's number as text, a message of at most 500 user-perceived
// characters (never a character cut in two), an empty code as an empty string, and no key for what was not
// given.
TEST_F(PetMakerTest, AJobEventCarriesTheBuildAndAtMost500CharactersOfItsMessage) {
    // Every character takes two code units: an emoji outside the basic plane, a letter with an accent mark.
    const QStringList characters{QString::fromUtf8("😀"), QString::fromUtf8("e\xCC\x81")};
    QString message;
    QString first500;
    // Builds 600 characters in 1200 code units. The expected cut holds 500 characters in 1000
    // units; cutting at 500 units would leave just 250 characters.
    for (int i = 0; i < 600; ++i) {
        message += characters[i % 2];
        if (i < 500) {
            first500 += characters[i % 2];
        }
    }
    // The code is given but empty, so its key must appear with an empty string. The second event
    // passes nullopt instead, and there the key must be absent.
    maker->reportJobEvent("failed", "custom-long", std::nullopt, QString(), message);
    maker->reportJobEvent("complete", "custom-bare", QString("fp-1"), std::nullopt, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/pet/job-event") >= 2; }));
    QJsonObject longEvent;
    QJsonObject bareEvent;
    // Tells the events apart by persona, so the test does not depend on the order in which they
    // arrive.
    for (const auto& request : cloud.requests("/api/pet/job-event")) {
        const QJsonObject event = request.json();
        (event.value("personaId") == "custom-long" ? longEvent : bareEvent) = event;
    }
    EXPECT_EQ(longEvent.value("message").toString(), first500);
    EXPECT_EQ(longEvent.value("code"), QJsonValue(""));
    EXPECT_FALSE(longEvent.contains("fingerprint"));
    for (const QJsonObject& event : {longEvent, bareEvent}) {
        ASSERT_TRUE(event.value("clientBuild").isString()) << QJsonDocument(event).toJson().toStdString();
        EXPECT_EQ(event.value("clientBuild").toString(), BuildInfo::build());
    }
    EXPECT_EQ(bareEvent.value("fingerprint"), QJsonValue("fp-1"));
    EXPECT_FALSE(bareEvent.contains("message"));
    EXPECT_FALSE(bareEvent.contains("code"));
}
