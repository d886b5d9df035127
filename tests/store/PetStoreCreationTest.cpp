/*
 * Takes a pet creation through its stages: the photo is restyled, the user is asked about the
 * picture, a role pack is designed, frame sets are rendered and the pet is committed. A test
 * usually lays out the server's answers and any files of an earlier job, calls start, waits for
 * the question, passes a verdict to answer, and then compares the shown progress, the pet's folder
 * and the requests sent. Answers and request counts have to be fixed before start, because the job
 * may move on while the test still waits. Which pet a request belongs to is decided by its
 * content: the same request resumes the earlier pet, a changed style begins a new one.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>

#include "CreationFixture.h"
#include "cloud/OrvikAPI.h"
#include "companion/Personas.h"
#include "core/Graphemes.h"
#include "core/KeychainSecret.h"
#include "jobs/JobRecords.h"
#include "jobs/PetMaker.h"
#include "pet/PetPackStore.h"
#include "platform/Files.h"
#include "platform/PrivateTempDir.h"
#include "store/PetStore.h"
#include "support/Await.h"
#include "support/FakeDashScope.h"
#include "support/FrameSet.h"
#include "support/PngTexts.h"
#include "support/ScopedEnv.h"
#include "support/StoreFixture.h"
#include "support/TestHttp.h"
#include "support/heif/HeicFile.h"
#include "voice/VoiceProfileStore.h"

using namespace orvik;
using namespace orvik::test;
using Verdict = ImageApprovalGate::Verdict;
using Reply = FakeHttpServer::Reply;

TEST_F(PetCreationTest, ANewRequestRestylesThroughTheRelayAndAsks) {
    PetStore& s = readyAndWatched();
    start();

    // The start itself: a new pet with its photo, a checkpoint, one log line and a start event.
    const QStringList made = pets();
    // A single folder must have appeared; its name is the new pet's id, which the test has no
    // other way to foresee.
    ASSERT_EQ(made.size(), 1);
    const QString id = made.first();
    EXPECT_TRUE(QRegularExpression("^custom-[0-9a-f]{8}$").match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(*readFile(petFile(id, "source.png")), *readFile(photo));
    // The checkpoint as it was at the start is compared, since the file on disk has moved on to
    // restyle_done by the end of this test.
    const QJsonObject started = startedCheckpoint;
    EXPECT_EQ(started.value("stage"), "start");
    EXPECT_EQ(started.value("name"), "团子");
    EXPECT_EQ(started.value("character"), "懒洋洋，爱吃鱼");
    // The hash is of the photo's bytes and not of its path.
    EXPECT_EQ(started.value("imageContentHash"), PetGenCheckpoint::imageContentHashOf(*readFile(photo)));
    const QList<QJsonObject> petLog = lines(petFile(id, "job-log.jsonl"));
    ASSERT_EQ(petLog.size(), 1);
    EXPECT_EQ(petLog[0].value("stage"), "start");
    EXPECT_EQ(petLog[0].value("message"), "new task");
    EXPECT_FALSE(petLog[0].contains("code"));
    // The same line is written twice, to the log in the pet's folder and to the history shared by
    // all jobs.
    EXPECT_EQ(lines(home.file(".orvik/jobs/history.jsonl")), petLog);

    ASSERT_TRUE(asking());
    const QJsonObject event = events(1).first();
    EXPECT_EQ(event.value("stage"), "start");
    EXPECT_EQ(event.value("personaId"), id);
    // Event and checkpoint carry one fingerprint, the mark by which a later start recognises this
    // request.
    EXPECT_EQ(event.value("fingerprint"), started.value("fingerprint"));
    EXPECT_EQ(event.value("completedFrameSets"), QJsonArray());
    // No pack is designed yet, so a fixed list of five sets, sorted by name, stands as missing.
    EXPECT_EQ(event.value("missingFrameSets"), QJsonArray({"alert", "celebrate", "greet", "idle", "sleep"}));
    EXPECT_FALSE(event.contains("code"));
    EXPECT_FALSE(event.contains("message"));

    // Text and fraction are compared as pairs, so a right line at a wrong bar position fails.
    EXPECT_TRUE(contains({{"准备中…", 0.03},
                          {"正在连接账号…", 0.04},
                          {"正在同步…", 0.06},
                          {"正在把参考图变成宠物形象…", 0.10},
                          {"形象重绘中（约 10–60 秒）…", 0.12},
                          {kQuestion, 0.30}}));
    // The relay got the photo as an upload and the restyle policy's prompt.
    const QJsonObject asked = cloud.lastBody("/api/pet/stylize");
    // The upload is a JPEG although the photo was kept as a PNG: the job encodes the picture again
    // for the relay.
    EXPECT_TRUE(asked.value("imageDataUrl").toString().startsWith("data:image/jpeg;base64,"));
    EXPECT_FALSE(asked.value("prompt").toString().isEmpty());
    // The result kept as styled.png, the avatar made from it, the question open on the result itself.
    const QString shown = *s.creation().previewStyled();
    // The first question shows a file in the private temporary folder, with the same bytes as the
    // pet's styled.png. A resumed question shows styled.png itself.
    EXPECT_EQ(QFileInfo(shown).absolutePath(), PrivateTempDir::path());
    EXPECT_EQ(*readFile(shown), styledBytes);
    EXPECT_EQ(*readFile(petFile(id, "styled.png")), styledBytes);
    EXPECT_EQ(QImage(petFile(id, "avatar.png")).size(), QSize(120, 120));
    EXPECT_EQ(checkpoint(id).value("stage"), "restyle_done");
    // An open question is no end of the job, so there is no outcome yet.
    EXPECT_FALSE(s.creation().genOutcome());
}

// A phone's photo: the job copies the HEIC file as the pet's source and reads it for the restyle upload,
// turned as its irot says.
TEST_F(PetCreationTest, AHeicPhotoIsCopiedAndRead) {
    // Red above and blue below, in a picture taller than wide: a missing or wrong turn shows in
    // the size or in the colours.
    QImage upright(120, 160, QImage::Format_RGB32);
    upright.fill(Qt::blue);
    // The painter is a temporary and ends with this statement, so the painting is complete before
    // the image is encoded.
    QPainter(&upright).fillRect(0, 0, 120, 80, Qt::red);
    const QByteArray heic = heicFile(upright, 6);
    ASSERT_FALSE(heic.isEmpty());
    // The upper-case suffix is deliberate input: the copy must be named source.HEIC, with the
    // suffix unchanged.
    photo = home.write("photos/IMG_0001.HEIC", heic);
    readyAndWatched();
    start();

    const QStringList made = pets();
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(readFile(petFile(made.first(), "source.HEIC")), heic);
    ASSERT_TRUE(asking());
    const QString prefix = "data:image/jpeg;base64,";
    const QString upload = cloud.lastBody("/api/pet/stylize").value("imageDataUrl").toString();
    ASSERT_TRUE(upload.startsWith(prefix)) << upload.left(40).toStdString();
    // Going from 120 by 160 to a shorter side of 512 makes the longer one 160 * 512 / 120 =
    // 682.67, rounded to 683.
    const QImage sent = QImage::fromData(QByteArray::fromBase64(upload.mid(prefix.size()).toLatin1()));
    // The upload's shorter side is brought up to 512.
    ASSERT_EQ(sent.size(), QSize(512, 683));
    // The points lie at about a quarter and three quarters of the height, far from the colour
    // border near 341. The wide thresholds leave room for JPEG loss.
    const QColor top = sent.pixelColor(256, 170);
    const QColor bottom = sent.pixelColor(256, 512);
    EXPECT_TRUE(top.red() > 200 && top.blue() < 60) << top.name().toStdString();
    EXPECT_TRUE(bottom.blue() > 200 && bottom.red() < 60) << bottom.name().toStdString();
}

TEST_F(PetCreationTest, TheVerdicts) {
    // One verdict and what it must leave behind: the checkpoint's stage, whether styled.png
    // survives, and the fields the studio shows.
    struct Case {
        Verdict verdict;
        const char* stage;
        bool styledKept;
        std::optional<GenOutcome> outcome;
        std::optional<QString> progress;
        std::optional<QString> error;
        double fraction;
    };
    // An approved image goes on to the role pack, whose design the relay keeps waiting for.
    const QList<Case> cases{
        {Verdict::approved, "restyle_approved", true, std::nullopt, QString("正在设计动作…"), std::nullopt,
         0.35},
        {Verdict::redraw, "failed", false, GenOutcome{GenOutcome::Kind::imageRejected, {}, false},
         std::nullopt, std::nullopt, 0.30},
        {Verdict::abandoned, "restyle_done", true, GenOutcome{GenOutcome::Kind::abandoned, {}, false},
         std::nullopt, QString("生成暂停：形象还没确认。重新打开造宠窗口会接着问你这一步。"), 0.30},
    };
    // The approved run would otherwise go on past the design, and its line and 0.35 could not be
    // read at rest.
    cloud.server().on("POST", "/api/pet/pack", Reply::stall());
    PetStore& s = ready();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        // A style of its own for each verdict makes each start a new request and not a resume of
        // the last one.
        start(QString("风格 %1").arg(int(c.verdict)));
        // The run before, replaced by this start, logs its cancellation into its own folder meanwhile.
        const QString pet = startedPet;
        ASSERT_TRUE(pets().contains(pet));
        ASSERT_TRUE(asking()) << s.creation().genProgress().value_or("-").toStdString() << " / "
                              << s.creation().genError().value_or("-").toStdString();
        answer(c.verdict);
        answer(Verdict::abandoned);  // the window closing afterwards finds nobody waiting
        EXPECT_FALSE(s.creation().awaitingImageApproval());
        EXPECT_FALSE(s.creation().previewStyled());
        EXPECT_EQ(checkpoint(pet).value("stage"), c.stage);
        EXPECT_FALSE(checkpoint(pet).contains("lastErrorCode"));
        // Only a redraw removes the restyled picture, so that the next start paints again. The
        // avatar made from it stays in all three cases, as the next check shows.
        EXPECT_EQ(QFile::exists(petFile(pet, "styled.png")), c.styledKept);
        EXPECT_TRUE(QFile::exists(petFile(pet, "avatar.png")));
        // Approval leaves the outcome empty because the job is still running; the two other
        // verdicts end it, each with its own kind and with no usable pet.
        EXPECT_EQ(s.creation().genOutcome(), c.outcome);
        EXPECT_EQ(s.creation().genProgress(), c.progress);
        EXPECT_EQ(s.creation().genError(), c.error);
        EXPECT_DOUBLE_EQ(s.creation().genFraction(), c.fraction);
        for (const QString& other : pets()) {
            Personas::discardPending(other);  // the next request starts from an empty pets folder
        }
    }
}

TEST_F(PetCreationTest, TheSameRequestAgainResumesAtTheQuestion) {
    cloud.server().on("POST", "/api/pet/pack", Reply::stall());
    PetStore& s = ready();
    start();
    ASSERT_TRUE(asking());
    answer(Verdict::abandoned);
    const QString id = pets().first();
    // Taken before the resume: the count must not rise, as the picture already paid for is asked
    // about again.
    const int restyles = cloud.count("/api/pet/stylize");

    watch(s);
    start("像素风 ", "");  // a trailing blank is the same request
    // The blank after the style did not make a second pet, and the earlier folder is taken up
    // again.
    ASSERT_EQ(pets(), QStringList{id});
    EXPECT_EQ(s.creation().genOutcome(), std::nullopt);
    // The pause message of the abandoned run is cleared by the new start.
    EXPECT_EQ(s.creation().genError(), std::nullopt);
    ASSERT_TRUE(asking());
    EXPECT_EQ(cloud.count("/api/pet/stylize"), restyles);
    EXPECT_EQ(s.creation().previewStyled(), petFile(id, "styled.png"));
    // A resumed question sits at 0.28, where a freshly painted picture is asked about at 0.30.
    EXPECT_TRUE(contains({{"发现未完成任务，续跑中（已生成的动作会跳过）…", 0.03},
                          {"接着上次进度…", 0.28},
                          {kQuestion, 0.28}}));
    const QJsonObject ck = checkpoint(id);
    EXPECT_EQ(ck.value("name"), "团子") << "an empty name keeps the earlier one";
    // The checkpoint takes over the style as typed, blank included, though the blank is ignored
    // when requests are matched.
    EXPECT_EQ(ck.value("style"), "像素风 ");
    const QJsonObject resumed = lines(petFile(id, "job-log.jsonl")).last();
    EXPECT_EQ(resumed.value("stage"), "resume");
    EXPECT_EQ(resumed.value("code"), "fingerprint_match");
    EXPECT_EQ(resumed.value("message"), "resume same fingerprint");
    // The second event belongs to the second start and says resume instead of start.
    EXPECT_EQ(events(2).last().value("stage"), "resume");

    answer(Verdict::approved);
    EXPECT_EQ(checkpoint(id).value("stage"), "restyle_approved");
    // Approving a resumed question leads on to the design just like a first one; the stalled reply
    // then holds the run there.
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/pet/pack") == 1; }));
    EXPECT_DOUBLE_EQ(s.creation().genFraction(), 0.35);
}

TEST_F(PetCreationTest, TheGenerationModeTable) {
    enum class Mode { cloud, ownKey, none };
    // The inputs are the account's access, the relay's presence and the own key. The last two
    // columns give the mode they must lead to and, where there is none, the exact text shown.
    struct Row {
        const char* name;
        bool access;
        bool relayOn;  // the remote configuration present with cloudImageGen
        std::optional<QByteArray> key;
        Mode mode;
        const char* error;
    };
    // With access and a relay the cloud is used even if there is an own key. Otherwise the own key
    // serves, an empty one included. With neither, the text depends on access: an account that has
    // it hears that the service is unavailable, one without it that the feature is not opened yet.
    const QList<Row> rows{
        {"access, relay, own key", true, true, QByteArray("sk-own"), Mode::cloud, nullptr},
        {"access, no relay, own key", true, false, QByteArray("sk-own"), Mode::ownKey, nullptr},
        {"access, no relay, no key", true, false, std::nullopt, Mode::none,
         "造宠服务暂时不可用，请稍后再试。\n若你有自己的 API 账号，可在 设置 → 宠物 高级选项中填写。"},
        {"no access, relay, an empty own key", false, true, QByteArray(""), Mode::ownKey, nullptr},
        {"no access, relay, no key", false, true, std::nullopt, Mode::none,
         "造宠功能尚未开通。\n请到设置 → 账号 申请开通，通过后重新登录再试。"},
    };
    PetStore& s = makeStore();
    watch(s);
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Back to an empty configuration, so that a row without a relay does not inherit the one
        // the row before had fetched.
        cloudConfig = CloudConfig();
        if (row.relayOn) {
            await(cloudConfig.refresh(cloud.base(), test::http().general));
        }
        signIn(3600, true, row.access ? "granted" : "none");
        // Claim and answer are set alike, because either of them alone is enough to grant access.
        cloud.entitlements = QJsonObject{{"allowed", row.access}};
        // An empty key counts too; only the key file can hold one.
        const ScopedEnv key("DASHSCOPE_API_KEY", row.key && !row.key->isEmpty() ? row.key : std::nullopt);
        // The file of an earlier row would otherwise go on supplying a key to rows that want none.
        QFile::remove(home.file(".orvik/dashscope.env"));
        if (row.key && row.key->isEmpty()) {
            home.write(".orvik/dashscope.env", "DASHSCOPE_API_KEY=\n");
        }
        // contains() searches the recorded moments, and a sync line of the previous row would be
        // taken for this one's.
        moments.clear();
        const int restyles = cloud.count("/api/pet/stylize");

        const int edits = dashscope.count(FakeDashScope::imageEditPath);
        start(QString("风格 %1").arg(++n));
        const QString id = startedPet;
        // With the own key the picture comes from an image task that is asked for repeatedly, so
        // the wait has to keep the polling going.
        if (row.mode == Mode::ownKey) {
            ASSERT_TRUE(pollUntilAsking());
        }
        // The run may stop at the question, with an outcome, or with an error and no progress
        // line. Waiting for any of these keeps a wrong mode from looking like a mere timeout.
        ASSERT_TRUE(spinUntil([&] {
            return s.creation().awaitingImageApproval() || s.creation().genOutcome() ||
                   (s.creation().genError() && !s.creation().genProgress());
        }));
        // The sync line appears only on the way to the relay, so it tells the cloud mode from the
        // other two.
        const bool synced = contains({{"正在同步…", 0.06}});
        switch (row.mode) {
            case Mode::cloud:
                EXPECT_TRUE(synced);
                EXPECT_EQ(cloud.count("/api/pet/stylize"), restyles + 1);
                EXPECT_TRUE(s.creation().awaitingImageApproval());
                answer(Verdict::abandoned);
                break;
            case Mode::ownKey:
                // Straight to the image-edit model with the own key, and the same files and question after.
                EXPECT_FALSE(synced);
                EXPECT_EQ(cloud.count("/api/pet/stylize"), restyles);
                EXPECT_EQ(dashscope.count(FakeDashScope::imageEditPath), edits + 1);
                EXPECT_EQ(dashscope.last(FakeDashScope::imageEditPath).header("Authorization"),
                          ("Bearer " + *row.key).trimmed());  // the server trims the header
                EXPECT_TRUE(contains({{"正在把参考图变成宠物形象…", 0.10}, {kQuestion, 0.30}}));
                // The preview's name carries the id of the image task.
                EXPECT_EQ(QFileInfo(*s.creation().previewStyled()).fileName(),
                          "styled_" + dashscope.imageTask + ".png");
                EXPECT_EQ(*readFile(petFile(id, "styled.png")), styledBytes);
                EXPECT_EQ(QImage(petFile(id, "avatar.png")).size(), QSize(120, 120));
                EXPECT_EQ(checkpoint(id).value("stage"), "restyle_done");
                answer(Verdict::abandoned);
                break;
            // Refused before any work is done, so the bar is at zero and the folder that the start
            // made is gone.
            case Mode::none:
                EXPECT_EQ(s.creation().genError(), QString(row.error));
                EXPECT_EQ(s.creation().genProgress(), std::nullopt);
                EXPECT_DOUBLE_EQ(s.creation().genFraction(), 0);
                // An outcome, so that the studio leaves its generating phase.
                EXPECT_EQ(s.creation().genOutcome(),
                          (GenOutcome{GenOutcome::Kind::failed, row.error, false}));
                EXPECT_FALSE(QDir(home.file(".orvik/pets/" + id)).exists()) << "a new pet is removed";
                EXPECT_FALSE(synced);
                break;
        }
        // The next row must find no pet, otherwise leftovers could be counted as its own.
        QDir(home.file(".orvik/pets")).removeRecursively();
    }
}

TEST_F(PetCreationTest, AccessThroughTheEntitlementAloneCounts) {
    // The relay has to be known before the start, or even an account with access would have no
    // cloud to use.
    await(cloudConfig.refresh(cloud.base(), test::http().general));
    signIn(3600, true, "none");  // the account's claim says no, the cloud's entitlement answer says yes
    PetStore& s = makeStore();
    start();
    ASSERT_TRUE(asking());
    EXPECT_TRUE(s.account().productAccessGranted());
}

TEST_F(PetCreationTest, TheResumeTable) {
    // State left by an earlier job and where its resume must enter: paint again, ask again, or
    // pass the question by.
    struct Row {
        const char* stage;
        bool styled;
        bool frameSet;
        enum { restyle, ask, skip } next;
    };
    // Without styled.png the picture is painted again, however far the stage says the job got.
    // With it, restyle_done asks, and the later stages skip the question because the picture was
    // approved. A failed job skips it only if a frame set is baked, which shows that approval had
    // been given. The stages start and restyle_running paint again even with the file there, since
    // it does not count as finished.
    const QList<Row> rows{
        {"pack_done", false, false, Row::restyle},
        {"restyle_done", true, false, Row::ask},
        {"restyle_approved", true, false, Row::skip},
        {"pack_done", true, false, Row::skip},
        {"animate_partial", true, false, Row::skip},
        {"complete", true, false, Row::skip},
        {"failed", true, true, Row::skip},
        {"failed", true, false, Row::restyle},
        {"restyle_running", true, false, Row::restyle},
        {"start", true, false, Row::restyle},
    };
    // Past the question the run goes on to the role pack, whose design the relay keeps waiting for.
    cloud.server().on("POST", "/api/pet/pack", Reply::stall());
    PetStore& s = ready();
    for (const Row& row : rows) {
        // Some stages occur in two or three rows; only together with both flags does the trace
        // name a single one.
        SCOPED_TRACE(
            QString("%1 styled=%2 frames=%3").arg(row.stage).arg(row.styled).arg(row.frameSet).toStdString());
        leaveEarlierJob("custom-earlier", row.stage, row.styled);
        if (row.frameSet) {
            writeFrameSet(home, "custom-earlier", "idle", 8);
        }
        const int restyles = cloud.count("/api/pet/stylize");
        // Counted before the start: the loop that waits for the job to begin may already carry it on to its
        // request for the role pack.
        const int packs = cloud.count("/api/pet/pack");
        start();
        // The earlier folder is the only one, so the request was recognised and no new pet was
        // made.
        ASSERT_EQ(pets(), QStringList{"custom-earlier"});
        if (row.next == Row::skip) {
            // A skipped question shows in the request for the role pack, the next thing the run
            // sends.
            ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/pet/pack") == packs + 1; }));
            settle();
            EXPECT_FALSE(s.creation().awaitingImageApproval());
            EXPECT_EQ(s.creation().genProgress(), QString("正在设计动作…"));
            EXPECT_DOUBLE_EQ(s.creation().genFraction(), 0.35);
            EXPECT_EQ(checkpoint("custom-earlier").value("stage"), row.stage) << "no checkpoint write";
        } else {
            ASSERT_TRUE(asking());
            if (row.next == Row::ask) {
                EXPECT_EQ(s.creation().previewStyled(), petFile("custom-earlier", "styled.png"));
                EXPECT_DOUBLE_EQ(s.creation().genFraction(), 0.28);
            } else {
                // A repainted picture is shown from a file outside the pet's folder, which tells
                // it from the old one, and the bytes below show that the old styled.png was
                // overwritten.
                EXPECT_NE(s.creation().previewStyled(), petFile("custom-earlier", "styled.png"));
                EXPECT_DOUBLE_EQ(s.creation().genFraction(), 0.30);
                EXPECT_EQ(*readFile(petFile("custom-earlier", "styled.png")), styledBytes);
            }
            // Leaves no question waiting when the folder is removed below.
            answer(Verdict::abandoned);
        }
        // Exactly one new restyle where it was due and none elsewhere, as each one is a paid call.
        EXPECT_EQ(cloud.count("/api/pet/stylize"), restyles + (row.next == Row::restyle ? 1 : 0));
        QDir(home.file(".orvik/pets")).removeRecursively();
    }
}

TEST_F(PetCreationTest, TheAccountChecks) {
    await(cloudConfig.refresh(cloud.base(), test::http().general));
    PetStore& s = makeStore();
    watch(s);

    // Signed out: a new pet goes, a resumed pet with earlier work stays; the stop is a failed outcome either
    // way, so that the studio leaves its generating phase.
    start();
    // The stop comes before any work worth keeping, so the folder made by this start is taken away
    // again.
    EXPECT_TRUE(pets().isEmpty());
    EXPECT_EQ(s.creation().genError(), kSignedOut);
    EXPECT_EQ(s.creation().genProgress(), std::nullopt);
    EXPECT_DOUBLE_EQ(s.creation().genFraction(), 0);
    EXPECT_EQ(s.creation().genOutcome(), (GenOutcome{GenOutcome::Kind::failed, kSignedOut, false}));
    EXPECT_TRUE(contains({{"准备中…", 0.03}, {std::nullopt, 0}}));
    // The same request, but now with a restyled picture in its folder that must outlive the stop.
    leaveEarlierJob("custom-earlier", "restyle_done", true);
    start();
    EXPECT_EQ(s.creation().genError(), kSignedOut);
    EXPECT_TRUE(QFile::exists(petFile("custom-earlier", "styled.png")));
    EXPECT_TRUE(QFile::exists(petFile("custom-earlier", "checkpoint.json")));
    QDir(home.file(".orvik/pets")).removeRecursively();

    // Signed in with a token that ran out and nothing to refresh it with: the session is gone after the
    // refresh, and the new pet's folder stays.
    signIn(-10, false);
    // The failed runs before left the same closing pair of no line and zero, which the check below
    // must not find.
    moments.clear();
    start();
    // Being signed out stops the start at once, but this end needs the refresh to be tried first,
    // so the test has to wait.
    ASSERT_TRUE(spinUntil([&] { return s.creation().genError() == kSessionLost; }));
    EXPECT_TRUE(contains({{"正在连接账号…", 0.04}, {std::nullopt, 0}}));
    EXPECT_EQ(s.creation().genOutcome(), (GenOutcome{GenOutcome::Kind::failed, kSessionLost, false}));
    ASSERT_EQ(pets().size(), 1);
    EXPECT_TRUE(QFile::exists(petFile(pets().first(), "checkpoint.json")));
    // The stage is untouched and the folder complete, so the same request can be resumed after a
    // new sign-in.
    EXPECT_EQ(checkpoint(pets().first()).value("stage"), "start");
}

TEST_F(PetCreationTest, TheFailurePath) {
    // A way to make the restyle fail, the work already on disk, and what must remain: the folder,
    // a committed pet, the stage, and the event with its code.
    struct Row {
        const char* name;
        bool unreadablePhoto;            // the photo cannot be made into an upload: not resumable
        std::optional<QString> refusal;  // the relay's refusal text of the restyle
        const char* earlierStage;        // an earlier job of the request with work in its folder
        const char* earlierFile;         // the work: a file of the pet folder, or a baked frame set
        // Expected.
        bool folderKept;
        bool committed;
        bool finished;
        const char* eventStage;
        const char* code;
    };
    // An unreadable photo cannot be cured by a retry, so its folder survives only if earlier work
    // is in it. A relay refusal keeps the folder for a resume. The pet is committed when the
    // refusal reports a partial result or when a frame set is already baked. A lone manifest.json
    // is not enough: that row moves the checkpoint to animate_partial but stores no pet.
    const QList<Row> rows{
        {"not resumable, nothing to keep", true, std::nullopt, nullptr, nullptr, false, false, false,
         "failed", "no_image"},
        {"not resumable, earlier work", true, std::nullopt, "start", "styled.png", true, false, false,
         "failed", "no_image"},
        {"partial", false, QString("partial: 还缺 idle"), "failed", "manifest.json", true, true, true,
         "animate_partial", "partial_animations"},
        {"resumable with a frame set", false, QString("upstream network error"), "pack_done", "idle", true,
         true, true, "failed", "network"},
        {"resumable without frame sets", false, QString("upstream network error"), "pack_done",
         "manifest.json", true, false, true, "failed", "network"},
        {"resumable, nothing on disk", false, QString("x").repeated(600), nullptr, nullptr, true, false, true,
         "failed", "unknown"},
    };
    PetStore& s = ready();
    const QString goodPhoto = photo;
    const QString badPhoto = home.write("photos/notes.png", "not a picture");
    // Numbers the styles and the earlier pets, which keeps the rows from resuming one another.
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set anew in each row, since the request includes the photo and the earlier job below is
        // made for the same one.
        photo = row.unreadablePhoto ? badPhoto : goodPhoto;
        const QString style = QString("风格 %1").arg(++n);
        if (row.earlierStage) {
            const QString earlier = QString("custom-earlier%1").arg(n);
            leaveEarlierJob(earlier, row.earlierStage, false, style);
            // A dot marks a file name: "styled.png" and "manifest.json" become small files, while
            // "idle" becomes a frame set of eight frames.
            if (QString(row.earlierFile).contains('.')) {
                home.write(".orvik/pets/" + earlier + "/" + row.earlierFile, "{}");
            } else {
                writeFrameSet(home, earlier, row.earlierFile, 8);
            }
        }
        // Queued before the start, so that it meets this row's restyle. The rows with a bad photo
        // never get as far as that call and queue nothing.
        if (row.refusal) {
            cloud.refuseNext("/api/pet/stylize", 500, {{"message", *row.refusal}});
        }
        // Each run sends two events, one when it starts or resumes and one when it fails; the last
        // of them is the failure.
        const int before = cloud.count("/api/pet/job-event");
        start(style);
        const QString id = startedPet;
        ASSERT_FALSE(id.isEmpty());
        ASSERT_TRUE(ended());
        const QList<QJsonObject> sent = events(before + 2);
        const QJsonObject event = sent.last();

        const GenOutcome outcome = *s.creation().genOutcome();
        EXPECT_EQ(outcome.kind, GenOutcome::Kind::failed);
        // petUsable tells the studio that a pet exists in spite of the failure, and has to agree
        // with what was committed.
        EXPECT_EQ(outcome.petUsable, row.committed);
        EXPECT_EQ(s.creation().genError(), outcome.message);
        EXPECT_EQ(s.creation().genProgress(), std::nullopt);
        EXPECT_DOUBLE_EQ(s.creation().genFraction(), 0);
        EXPECT_EQ(event.value("stage"), row.eventStage);
        EXPECT_EQ(event.value("code"), row.code);
        EXPECT_EQ(event.value("personaId"), id);
        // The event's text is cut to 500 graphemes, while the studio shows all of it. The last
        // row's refusal of 600 letters makes the cut visible.
        EXPECT_EQ(event.value("message").toString(), Graphemes::left(outcome.message, 500));
        EXPECT_EQ(QFile::exists(petFile(id, "checkpoint.json")), row.folderKept);
        if (!row.folderKept) {
            // The failure's log line comes after the removal.
            EXPECT_EQ(QDir(home.file(".orvik/pets/" + id)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                      QStringList{"job-log.jsonl"});
        } else {
            EXPECT_EQ(checkpoint(id).value("lastErrorCode"), row.code);
            // The stage on disk can differ from the one in the event: a resumable failure is
            // reported as failed, yet leaves animate_partial in the checkpoint.
            const QString stage = checkpoint(id).value("stage").toString();
            EXPECT_EQ(stage == "animate_partial", row.finished) << stage.toStdString();
        }
        const QList<OrvikPersona> customs = Personas::customs();
        const bool stored =
            std::any_of(customs.cbegin(), customs.cend(), [&](const OrvikPersona& p) { return p.id == id; });
        EXPECT_EQ(stored, row.committed);
        // Committing also selects the pet; without a commit the pet chosen before stays.
        EXPECT_EQ(s.companion().persona().id == id, row.committed);
        if (row.committed) {
            EXPECT_EQ(recordingPet.persona, id);
            EXPECT_EQ(customs.last().name, "团子");
            EXPECT_EQ(customs.last().character, "懒洋洋，爱吃鱼");
            // The stored and selected pet would otherwise remain in the list that the next rows
            // examine.
            Personas::deleteCustom(id);
        }
        QDir(home.file(".orvik/pets")).removeRecursively();
    }
}

TEST_F(PetCreationTest, ACommittedPetGetsItsVoiceFromTheRelay) {
    PetStore& s = ready();
    // A baked frame set and a refusal by the network are the shortest way to a commit: the run
    // fails, but the pet is kept as usable.
    leaveEarlierJob("custom-earlier", "pack_done", false);
    writeFrameSet(home, "custom-earlier", "idle", 8);
    cloud.refuseNext("/api/pet/stylize", 500, {{"message", "upstream network error"}});
    start();
    ASSERT_TRUE(ended());
    ASSERT_EQ(s.companion().persona().id, "custom-earlier");
    // The voice is fetched apart from the job and may arrive after its end, so the file is waited
    // for.
    ASSERT_TRUE(spinUntil([&] { return VoiceProfileStore::loadFromDisk("custom-earlier").has_value(); }));
    const VoiceProfile voice = *VoiceProfileStore::loadFromDisk("custom-earlier");
    EXPECT_EQ(voice.aiVoice, "Dylan");
    EXPECT_EQ(voice.styleInstruction, "轻快地说");
    EXPECT_EQ(cloud.lastBody("/api/pet/voice").value("name").toString(), "团子");
}

TEST_F(PetCreationTest, ANewStartWhileTheQuestionWaitsEndsTheOldRunQuietly) {
    PetStore& s = ready();
    start("风格 A");
    ASSERT_TRUE(asking());
    // Noted while only one pet exists; after the second start the list would hold two.
    const QString first = pets().first();

    // Set only now, when the first restyle has been answered, so that it holds just the new run in
    // its painting.
    cloud.server().on("POST", "/api/pet/stylize", Reply::stall());
    start("风格 B");
    // This line shows that the new run has reached its restyle; the settling after it gives the
    // replaced run time to write its end.
    ASSERT_TRUE(
        spinUntil([&] { return s.creation().genProgress() == QString("形象重绘中（约 10–60 秒）…"); }));
    settle();
    // The old question is gone, the new job's fields are its own.
    EXPECT_FALSE(s.creation().awaitingImageApproval());
    EXPECT_EQ(s.creation().previewStyled(), std::nullopt);
    // The gate itself is looked at as well as the shown state: a leftover waiter there would take
    // the answer meant for the next question.
    EXPECT_FALSE(s.petMaker().approvalGate().isWaiting());
    EXPECT_EQ(s.creation().genOutcome(), std::nullopt);
    EXPECT_EQ(s.creation().genError(), std::nullopt);
    EXPECT_DOUBLE_EQ(s.creation().genFraction(), 0.12);
    // The old run recorded its cancellation against its own pet and kept its files for a resume.
    EXPECT_EQ(checkpoint(first).value("lastErrorCode"), "cancelled");
    // Only the error code is added. The stage stays at restyle_done, from which the resume table
    // leads straight back to the question.
    EXPECT_EQ(checkpoint(first).value("stage"), "restyle_done");
    EXPECT_TRUE(QFile::exists(petFile(first, "styled.png")));
    // Three events are due, the two starts and the first run's failure. The order of the last two
    // is not fixed, hence the search.
    const QList<QJsonObject> sent = events(3);
    EXPECT_TRUE(std::any_of(sent.cbegin(), sent.cend(), [&](const QJsonObject& e) {
        return e.value("personaId") == first && e.value("stage") == "failed" &&
               e.value("code") == "cancelled";
    }));
}

TEST_F(PetCreationTest, AnErrorThatEndsAReplacedRunCountsAsItsCancellation) {
    PetStore& s = ready();
    // The first restyle is refused with a partial result (which would commit the pet), but only after a
    // newer job has started.
    Reply late;
    // The status alone would end the run as a failure; the held-back body is what keeps it waiting
    // until proceed() is called.
    late.status = 500;
    late.header("Content-Type", "application/json");
    late.pieces = {FakeHttpServer::Piece::heldBack(R"({"message":"partial: 还缺 idle"})")};
    // The first request gets the late refusal and the second the usual picture, so the order in
    // which they arrive decides who gets which.
    cloud.server().onSequence("POST", "/api/pet/stylize", {late, Reply::json(cloud.stylizeAnswer)});
    start("风格 A");
    // The second start must not come earlier: the sequence could then hand the held-back reply to
    // the wrong run.
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/pet/stylize") == 1; }));
    const QString first = pets().first();
    start("风格 B");
    ASSERT_TRUE(asking());
    // Remembered to show that the late end of the old run does not exchange the picture the user
    // is looking at.
    const QString shown = *s.creation().previewStyled();

    // Lets the refusal through. A run that still counted would now commit its pet as usable; this
    // one must only note its cancellation.
    cloud.server().proceed();
    ASSERT_TRUE(spinUntil([&] { return checkpoint(first).value("lastErrorCode") == "cancelled"; }));
    settle();
    EXPECT_TRUE(Personas::customs().isEmpty()) << "a replaced run commits nothing";
    // Nor may the replaced run select its pet, which would switch the companion under the user's
    // eyes.
    EXPECT_NE(s.companion().persona().id, first);
    EXPECT_TRUE(s.creation().awaitingImageApproval());
    EXPECT_EQ(s.creation().previewStyled(), shown);
    EXPECT_EQ(s.creation().genProgress(), kQuestion);
    EXPECT_EQ(s.creation().genOutcome(), std::nullopt);
}

TEST_F(PetCreationTest, AReplacedRunThatGetsItsPictureKeepsItButNeverAsks) {
    PetStore& s = ready();
    Reply late = Reply::json(cloud.stylizeAnswer);
    // The body is copied into the held-back piece before it is cleared; the other way round, the
    // piece would be empty.
    late.pieces = {FakeHttpServer::Piece::heldBack(late.body)};
    late.body.clear();
    cloud.server().onSequence("POST", "/api/pet/stylize", {late, Reply::stall()});
    start("风格 A");
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/pet/stylize") == 1; }));
    const QString first = pets().first();
    start("风格 B");
    // Both requests have arrived, so the late picture belongs to the first run and the stalled
    // reply to the second.
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/pet/stylize") == 2; }));

    cloud.server().proceed();
    ASSERT_TRUE(spinUntil([&] { return checkpoint(first).value("lastErrorCode") == "cancelled"; }));
    settle();
    // The picture was paid for, so it is saved in the old pet's folder, and the stage lets a later
    // start of that request ask about it without painting again.
    EXPECT_EQ(*readFile(petFile(first, "styled.png")), styledBytes);
    EXPECT_EQ(checkpoint(first).value("stage"), "restyle_done");
    // The old run must not open its question: the user would be approving a picture of a request
    // already given up.
    EXPECT_FALSE(s.creation().awaitingImageApproval());
    EXPECT_EQ(s.creation().previewStyled(), std::nullopt);
    EXPECT_EQ(s.creation().genProgress(), QString("形象重绘中（约 10–60 秒）…"));
    EXPECT_DOUBLE_EQ(s.creation().genFraction(), 0.12);
}

TEST_F(PetCreationTest, AFailedSyncDoesNotStopTheRun) {
    PetStore& s = readyAndWatched();
    ASSERT_TRUE(spinUntil([&] { return s.account().connected(); }));  // the store's own first sync is over
    // The access refresh's sync and the relay's own sync both fail.
    cloud.refuseNext("/api/sync", 500, {{"error", "down"}}, 2);
    // Both refusals have to be queued by now, and the store's own first sync must be over, or it
    // would use one of them up.
    start();
    ASSERT_TRUE(asking());
    // The failure shows as a line of its own at 0.07, after which the run carries on to the usual
    // question.
    EXPECT_TRUE(contains({{"正在同步…", 0.06}, {"同步不稳，继续尝试生成…", 0.07}, {kQuestion, 0.30}}));
    EXPECT_TRUE(s.account().productAccessGranted());
}

// ---------------------------------------------------------------------------------------------------------------
// Role pack, animation and commit

namespace {

const QString kFinished = QStringLiteral("完成 ✓");

// Tells whether the picture carries the notice of AI-made content at the start of its Description
// text. The file must exist, since the result of reading it is used unchecked.
bool labelled(const QString& png) {
    return readPngTexts(*readFile(png)).itxt.value("Description").startsWith("AI生成合成内容");
}

}  // namespace

TEST_F(CreationEndToEnd, WithTheOwnKeyTheApprovedImageBecomesAFinishedSelectedPet) {
    PetStore& s = ownKeyStore();
    // The fixture takes the request through the question and approves it; when it returns, the
    // success line is already up.
    const QString id = createAndApprove();
    ASSERT_EQ(s.creation().genProgress(), kFinished) << s.creation().genError().value_or("-").toStdString();
    EXPECT_DOUBLE_EQ(s.creation().genFraction(), 1.0);
    EXPECT_EQ(s.creation().genOutcome(), std::nullopt);
    // The time is the test's own clock: 1199 ms must change nothing, and the one missing
    // millisecond ends the job. With real time this edge could not be hit.
    clock.advance(std::chrono::milliseconds(1199));
    settle();
    EXPECT_EQ(s.creation().genProgress(), kFinished) << "the success line stays 1.2 s";
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(ended());
    // A default GenOutcome stands for success, in contrast to the empty optional of a job still
    // under way.
    EXPECT_EQ(s.creation().genOutcome(), GenOutcome{});
    EXPECT_EQ(s.creation().genProgress(), std::nullopt);
    EXPECT_DOUBLE_EQ(s.creation().genFraction(), 0);
    EXPECT_EQ(s.creation().genError(), std::nullopt);

    // The designer saw the neutral keyframe and its reply was cut from its braces, stamped and saved.
    EXPECT_TRUE(dashscope.last(FakeDashScope::chatPath)
                    .json()["messages"][0]["content"][0]["image_url"]["url"]
                    .toString()
                    .startsWith("data:image/png;base64,"));
    const std::optional<PetPack> pack = PetPackStore::load(id);
    ASSERT_TRUE(pack);
    // The id, name and prompt are those of the request, whatever the designer's reply had in their
    // place.
    EXPECT_EQ(pack->id, id);
    EXPECT_EQ(pack->displayName, "团子");
    EXPECT_EQ(pack->tier, 2);
    EXPECT_EQ(pack->personaPrompt, "懒洋洋，爱吃鱼");
    ASSERT_TRUE(pack->generation);
    // The questions are put together from the request: the style first, then the character cut at
    // its comma into two.
    EXPECT_EQ(pack->generation->questions, (QStringList{"像素风", "懒洋洋", "爱吃鱼"}));
    for (const QString file : {"manifest.json", "styled.png", "avatar.png"}) {
        EXPECT_TRUE(QFile::exists(petFile(id, file))) << file.toStdString();
    }
    for (const QString set : {"alert", "idle", "wave"}) {
        const QStringList frames = framesOf(id, set);
        // The full number of frames is checked, as a set that was cut short would still exist as a
        // folder.
        ASSERT_EQ(frames.size(), 60) << set.toStdString();
        EXPECT_TRUE(labelled(petFile(id, set + "/" + frames.first()))) << set.toStdString();
    }
    EXPECT_EQ(checkpoint(id).value("stage"), "complete");
    // Sorted by name and not in the order of rendering.
    EXPECT_EQ(s.creation().genCompletedSets(), (QStringList{"alert", "idle", "wave"}));
    // The bar went through the pack stage into the generator's own range and the commit.
    EXPECT_TRUE(contains({{"正在设计动作…", 0.35},
                          {"正在分析图片、构图…", 0.40},
                          {"正在装载…", 0.98},
                          {kFinished, 1.0},
                          {std::nullopt, 0}}));

    // A start and a completion, nothing between them: the frame sets in progress are not reported
    // as events.
    const QList<QJsonObject> sent = events(2);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].value("stage"), "start");
    EXPECT_EQ(sent[1].value("stage"), "complete");
    EXPECT_EQ(sent[1].value("message"), "ok");
    EXPECT_FALSE(sent[1].contains("code"));

    EXPECT_EQ(s.companion().persona().id, id);
    EXPECT_EQ(s.companion().persona().name, "团子");
    EXPECT_EQ(s.companion().persona().avatarPath, petFile(id, "avatar.png"));
    EXPECT_EQ(recordingPet.persona, id);
    const QList<OrvikPersona> customs = Personas::customs();
    ASSERT_EQ(customs.size(), 1);
    EXPECT_EQ(customs.first().id, id);
    // With the own key neither the design nor a render may go through the relay.
    EXPECT_EQ(cloud.count("/api/pet/pack"), 0);
    EXPECT_EQ(cloud.count("/api/pet/i2v"), 0);
}

TEST_F(CreationEndToEnd, InCloudModeThePackRendersAndVerdictsComeFromTheRelay) {
    PetStore& s = cloudStore();
    const QString id = createAndApprove();
    ASSERT_EQ(s.creation().genProgress(), kFinished) << s.creation().genError().value_or("-").toStdString();
    // The whole pause in one step; its exact edge is tested with the own key above.
    clock.advance(std::chrono::milliseconds(1200));
    ASSERT_TRUE(ended());
    EXPECT_EQ(s.creation().genOutcome(), GenOutcome{});

    const QJsonObject asked = cloud.lastBody("/api/pet/pack");
    EXPECT_EQ(asked.value("personaId"), id);
    EXPECT_EQ(asked.value("name"), "团子");
    EXPECT_EQ(asked.value("character"), "懒洋洋，爱吃鱼");
    EXPECT_EQ(asked.value("style"), "像素风");
    // The relay gets the picture as a JPEG, where the own key's designer is sent a PNG.
    EXPECT_TRUE(asked.value("imageDataUrl").toString().startsWith("data:image/jpeg;base64,"));
    EXPECT_EQ(PetPackStore::load(id)->displayName, "团子");
    // One render and one verdict per frame set, carrying the synced relay session.
    EXPECT_EQ(cloud.count("/api/pet/i2v"), 3);
    EXPECT_EQ(cloud.count("/api/pet/judge"), 3);
    EXPECT_EQ(cloud.lastBody("/api/pet/i2v").value("userId"), s.api().userId());
    // The counterpart to the own-key test: no video is asked of the model service directly.
    EXPECT_EQ(dashscope.count(FakeDashScope::videoPath), 0);
    for (const QString set : {"alert", "idle", "wave"}) {
        EXPECT_EQ(framesOf(id, set).size(), 60) << set.toStdString();
    }
    EXPECT_EQ(checkpoint(id).value("stage"), "complete");
    EXPECT_EQ(events(2).last().value("stage"), "complete");
    EXPECT_EQ(s.companion().persona().id, id);
}

TEST_F(CreationEndToEnd, TheGeneratorsShareShowsBetweenFortyAndNinetyFivePercent) {
    // A fraction as the generator reports it and the bar position it must lead to; without a
    // fraction the bar stays where it was.
    struct Row {
        std::optional<double> fraction;
        double shown;
    };
    // The share maps to 0.40 + 0.55 * fraction: 0.05 gives 0.4275 and 0.9 gives 0.895. The last
    // row has no fraction and keeps the 0.95 of the row before, so the order of the rows matters.
    const QList<Row> rows{{0.0, 0.40}, {0.05, 0.4275}, {0.9, 0.895}, {1.0, 0.95}, {std::nullopt, 0.95}};
    auto script = std::make_shared<ScriptedAnimator>();
    script->home = &home;
    script->bake = {"idle"};
    // The animator stays in its call for an hour of the test's clock, so the job is still running
    // while the test sends reports of its own.
    script->hold = std::chrono::hours(1);
    for (const Row& row : rows) {
        script->reports << qMakePair(QString("第 %1 步").arg(script->reports.size()), row.fraction);
    }
    PetStore& s = ownKeyStore();
    // Has to be in place before the approval, after which the job calls its animator.
    s.petMaker().setAnimator(scripted(script));
    start();
    ASSERT_TRUE(pollUntilAsking());
    const QString id = pets().first();
    answer(Verdict::approved);
    ASSERT_TRUE(spinUntil([&] { return script->calls.size() == 1; }));
    EXPECT_FALSE(script->calls.first().relay) << "own-key mode hands over no relay function";
    // The test keeps the function the job gave the animator and calls it directly, so each report
    // is seen at once and without others in between.
    const PetGenerator::ProgressReceiver report = script->calls.first().progress;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fraction.value_or(-1));
        report("报告", row.fraction);
        EXPECT_EQ(s.creation().genProgress(), QString("报告"));
        // The product is computed in floating point, so a tiny tolerance stands in for equality.
        EXPECT_NEAR(s.creation().genFraction(), row.shown, 1e-12);
    }
    // Every report brings the checkpoint up to the disk, text-only ones too.
    writeFrameSet(home, id, "wave", 8);
    // The set written by hand just before is found by reading the folder; the report itself names
    // no set.
    report("只有文字", std::nullopt);
    EXPECT_EQ(checkpoint(id).value("completedFrameSets"), QJsonArray({"idle", "wave"}));
    EXPECT_EQ(checkpoint(id).value("stage"), "animate_partial");
    EXPECT_EQ(s.creation().genCompletedSets(), (QStringList{"idle", "wave"}));
    // Without a readable checkpoint the report only moves the line.
    QFile::remove(petFile(id, "checkpoint.json"));
    // A further set lies on disk, yet the list shown must stay as it was, because it is brought up
    // to date together with the checkpoint.
    writeFrameSet(home, id, "alert", 8);
    report("再一次", 0.5);
    // The report must not bring the file back: a checkpoint made from nothing would lack the
    // request it belongs to.
    EXPECT_FALSE(QFile::exists(petFile(id, "checkpoint.json")));
    EXPECT_EQ(s.creation().genCompletedSets(), (QStringList{"idle", "wave"}));
}

TEST_F(CreationEndToEnd, AGeneratorThatReturnsWithASetMissingLeavesAUsablePet) {
    auto script = std::make_shared<ScriptedAnimator>();
    script->home = &home;
    // The pack also asks for wave. The animator returns without an error, so the job has to notice
    // the gap from the folder.
    script->bake = {"idle", "alert"};
    PetStore& s = ownKeyStore();
    s.petMaker().setAnimator(scripted(script));
    const QString id = createAndApprove();
    const QString message = "宠物已可用，但还缺动画：wave。请到「管理我的宠物」点补全动画。";
    // A failed outcome with petUsable set: the user is sent to complete the animations and does
    // not have to start over.
    EXPECT_EQ(s.creation().genOutcome(), (GenOutcome{GenOutcome::Kind::failed, message, true}));
    EXPECT_EQ(s.creation().genError(), message);
    EXPECT_EQ(s.creation().genProgress(), std::nullopt);
    EXPECT_DOUBLE_EQ(s.creation().genFraction(), 0);
    // The event uses the code "partial" and names the missing set, while the checkpoint below
    // records "partial_animations"; code that compares the two has to know both.
    const QJsonObject event = events(2).last();
    EXPECT_EQ(event.value("stage"), "animate_partial");
    EXPECT_EQ(event.value("code"), "partial");
    EXPECT_EQ(event.value("message"), "missing wave");
    EXPECT_EQ(checkpoint(id).value("stage"), "animate_partial");
    EXPECT_EQ(checkpoint(id).value("lastErrorCode"), "partial_animations");
    // Incomplete as it is, the pet is committed and selected.
    EXPECT_EQ(s.companion().persona().id, id);
    EXPECT_EQ(recordingPet.persona, id);
}

// The pack cannot be kept (as on a full disk): the run stops before any paid render and says why.
TEST_F(CreationEndToEnd, APackThatCannotBeSavedStopsBeforeTheRenders) {
    auto script = std::make_shared<ScriptedAnimator>();
    script->home = &home;
    script->bake = {"idle", "wave", "alert"};
    PetStore& s = ownKeyStore();
    s.petMaker().setAnimator(scripted(script));
    // Done step by step and not through createAndApprove, because the obstacle below has to be
    // placed between the question and the approval.
    start();
    ASSERT_TRUE(pollUntilAsking());
    const QString id = pets().first();
    // A folder where the manifest goes: writing it fails as it would on a full disk.
    ASSERT_TRUE(QDir().mkpath(petFile(id, "manifest.json")));
    answer(Verdict::approved);
    ASSERT_TRUE(runUntil([&] { return s.creation().genOutcome().has_value(); }));
    // One design request shows that the run failed at saving and not before it.
    EXPECT_EQ(dashscope.count(FakeDashScope::chatPath), 1) << "the pack was designed";
    EXPECT_TRUE(script->calls.isEmpty()) << "no render ran";
    EXPECT_EQ(s.creation().genOutcome()->kind, GenOutcome::Kind::failed);
    EXPECT_TRUE(s.creation().genOutcome()->message.startsWith("动作设计无法保存"))
        << s.creation().genOutcome()->message.toStdString();
    // The stage may not claim a saved pack, or a resume would rely on a manifest that cannot be
    // read.
    EXPECT_NE(checkpoint(id).value("stage"), "pack_done");
}

TEST_F(CreationEndToEnd, APackOnDiskIsReusedOnceAFrameSetIsBaked) {
    auto script = std::make_shared<ScriptedAnimator>();
    script->home = &home;
    // Only the two sets still missing are baked here; idle comes from the earlier job.
    script->bake = {"alert", "wave"};
    // An earlier job of this request got its picture asked and one frame set baked with its saved pack.
    leaveEarlierJob("custom-earlier", "restyle_done", true);
    PetPack saved = *PetPack::decode(QJsonDocument(packProposal({"idle", "wave", "alert"})).toJson());
    // A name other than the request's, by which the check below tells the reused pack from a newly
    // designed one.
    saved.displayName = "旧包";
    ASSERT_TRUE(PetPackStore::save(saved, "custom-earlier"));
    // The baked set is what makes the saved pack binding: its frames were drawn to that design and
    // might not fit another.
    writeFrameSet(home, "custom-earlier", "idle", 8);
    PetStore& s = ownKeyStore();
    s.petMaker().setAnimator(scripted(script));
    const QString id = createAndApprove();
    ASSERT_EQ(id, "custom-earlier");
    // The resume line appears a second time, now at 0.38 in place of the design's 0.35.
    EXPECT_TRUE(contains({{"接着上次进度…", 0.38}}));
    EXPECT_EQ(dashscope.count(FakeDashScope::chatPath), 0) << "no design";
    EXPECT_EQ(PetPackStore::load(id)->displayName, "旧包");
    ASSERT_EQ(script->calls.size(), 1);
    // The finished set is handed over as one to skip, so it is not rendered or paid for twice.
    EXPECT_EQ(script->calls.first().skip, QSet<QString>{"idle"});
    EXPECT_EQ(script->calls.first().from, petFile(id, "styled.png"));
    EXPECT_EQ(s.creation().genProgress(), kFinished);
}

TEST_F(CreationEndToEnd, AReplyWithoutAnObjectBetweenItsBracesIsNoPack) {
    // Both braces are there, but the last closing one comes before the first opening one. Cutting
    // from the first "{" to the last "}" has no valid span here and must end in an error.
    dashscope.chatContent = "}{";
    PetStore& s = ownKeyStore();
    const QString id = createAndApprove();
    ASSERT_TRUE(s.creation().genOutcome());
    EXPECT_EQ(s.creation().genOutcome()->kind, GenOutcome::Kind::failed);
    EXPECT_TRUE(s.creation().genError()->contains("AI 返回的角色包格式不正确"))
        << s.creation().genError()->toStdString();
    // Nothing of the bad reply is saved and no video is ordered, so a resume designs the pack
    // again.
    EXPECT_FALSE(QFile::exists(petFile(id, "manifest.json")));
    EXPECT_EQ(dashscope.count(FakeDashScope::videoPath), 0);
}
