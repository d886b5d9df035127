#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>

#include "core/KeychainSecret.h"
#include "jobs/JobRecords.h"
#include "jobs/PetMaker.h"
#include "store/PetStore.h"
#include "support/Await.h"
#include "support/FakeDashScope.h"
#include "support/FrameSet.h"
#include "support/ScopedEnv.h"
#include "support/StoreFixture.h"
#include "support/TestHttp.h"
#include "support/WaitClock.h"
#include "support/video/ActionClips.h"

namespace orvik::test {

using Verdict = ImageApprovalGate::Verdict;
using Reply = FakeHttpServer::Reply;

inline const QString kQuestion = QStringLiteral("形象好了 —— 看一眼，满意就继续生成动作");
inline const QString kSignedOut = QStringLiteral("请先在设置里登录，再创建会动的宠物。");
inline const QString kSessionLost = QStringLiteral("登录已失效，请重新登录后再生成。");

// A picture with a subject on a light backdrop.
inline QByteArray picture(QColor subject) {
    return subjectPicture(subject);
}

// One published moment of the job: the progress text and the fraction.
using Moment = QPair<std::optional<QString>, double>;

// A signed-in account with pet-creation access, the cloud relay switched on, and a photo.
class PetCreationTest : public StoreFixture {
protected:
    PetCreationTest() {
        quietDesktop();
        cloud.bootstrap = QJsonObject{{"auth", QJsonObject{{"issuer", cloud.issuer()}}},
                                      {"features", QJsonObject{{"cloudImageGen", true}}}};
        cloud.stylizeAnswer = {
            {"imageDataUrl", "data:image/png;base64," + QString::fromLatin1(styledBytes.toBase64())}};
        photo = home.write("photos/cat.png", picture(Qt::darkYellow));
        const QString result = dashscope.serve("edit.png", Reply::bytes(200, styledBytes, "image/png"));
        dashscope.scriptTask(dashscope.imageTask, {dashscope.imageSucceeded(dashscope.imageTask, {result})});
    }

    void signIn(qint64 secondsLeft = 3600, bool withRefresh = true, const QString& access = "granted") {
        signInWith({{"sub", "user-1"}, {"ol_access", access}}, secondsLeft, withRefresh);
    }
    PetStore& ready() {
        await(cloudConfig.refresh(cloud.base(), test::http().general));
        signIn();
        return makeStore();
    }
    PetStore& readyAndWatched() {
        PetStore& s = ready();
        watch(s);
        return s;
    }
    void watch(PetStore& s) {
        const auto record = [this, &s] {
            const Moment now{s.creation().genProgress(), s.creation().genFraction()};
            if (moments.isEmpty() || moments.last() != now) {
                moments << now;
            }
        };
        QObject::connect(&s.creation(), &CreationState::genProgressChanged, record);
        QObject::connect(&s.creation(), &CreationState::genFractionChanged, record);
    }
    // Starts a creation and runs the event loop until the job has read the photo and knows its pet. The
    // checkpoint is kept as it stood then: by the time the loop returns the job may have moved on.
    void start(const QString& style = "像素风", const QString& name = "团子") {
        startedPet.clear();
        startedCheckpoint = {};
        const QMetaObject::Connection watching =
            QObject::connect(&store->petMaker(), &PetMaker::creationBegan, [this](const QString& id) {
                startedPet = id;
                startedCheckpoint = checkpoint(id);
            });
        store->generateAnimatedPersona(name, style, "懒洋洋", "爱吃鱼", photo, std::nullopt, "", "");
        EXPECT_TRUE(spinUntil([&] { return !startedPet.isEmpty(); })) << "the job never began";
        QObject::disconnect(watching);
    }
    bool asking() {
        return spinUntil([&] { return store->creation().awaitingImageApproval(); });
    }
    // The own key's restyle polls its task on the clock: ends each of its waits between polls once it has
    // begun, however long a loaded machine takes to get there, until the question is asked.
    bool pollUntilAsking() {
        constexpr std::chrono::seconds kPoll(3);
        const auto asked = [&] { return store->creation().awaitingImageApproval(); };
        for (int i = 0; i < 20; ++i) {
            if (!spinUntil([&] { return asked() || clock.started(kPoll) > pollWaitsEnded; })) {
                return false;
            }
            if (asked()) {
                return true;
            }
            pollWaitsEnded = clock.started(kPoll);
            clock.advance(kPoll);
        }
        return asked();
    }
    bool ended() {
        return spinUntil([&] { return store->creation().genOutcome().has_value(); });
    }
    void answer(Verdict verdict) {
        store->petMaker().approvalGate().resolve(verdict);
        settle();
    }

    // The folders of custom pets that a job of this test wrote to, sorted. A voice pick that an earlier
    // test's commit started can answer after that test and leave a folder holding only voice.json in this
    // home.
    QStringList pets() const {
        QStringList out;
        for (const QString& id :
             QDir(home.file(".orvik/pets")).entryList({"custom-*"}, QDir::Dirs, QDir::Name)) {
            if (QFile::exists(petFile(id, "checkpoint.json")) ||
                QFile::exists(petFile(id, "job-log.jsonl"))) {
                out << id;
            }
        }
        return out;
    }
    QString petFile(const QString& id, const QString& name) const {
        return home.file(".orvik/pets/" + id + "/" + name);
    }
    QJsonObject checkpoint(const QString& id) const {
        QFile file(petFile(id, "checkpoint.json"));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    }
    QList<QJsonObject> lines(const QString& path) const {
        QFile file(path);
        QList<QJsonObject> out;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (!line.isEmpty()) {
                    out << QJsonDocument::fromJson(line).object();
                }
            }
        }
        return out;
    }
    // The job events the cloud has received, once `n` have arrived.
    QList<QJsonObject> events(int n) {
        EXPECT_TRUE(spinUntil([&] { return cloud.count("/api/pet/job-event") >= n; })) << n << " events";
        QList<QJsonObject> out;
        for (const auto& r : cloud.requests("/api/pet/job-event")) {
            out << r.json();
        }
        return out;
    }
    // A pet an earlier job of this same request left behind.
    void leaveEarlierJob(const QString& id, const QString& stage, bool styled,
                         const QString& style = "像素风") {
        PetGenCheckpoint ck;
        ck.fingerprint = PetGenCheckpoint::fingerprintOf(style, "懒洋洋", "爱吃鱼", photo);
        ck.personaId = id;
        ck.name = "旧名字";
        ck.character = "旧性格";
        ck.stage = stage;
        ck.lastErrorCode = "network";
        JobRecords::save(ck);
        if (styled) {
            home.write(".orvik/pets/" + id + "/styled.png", picture(Qt::darkBlue));
        }
    }
    bool contains(const QList<Moment>& expected) const {
        qsizetype at = 0;
        for (const Moment& m : moments) {
            if (at < expected.size() && m == expected[at]) {
                ++at;
            }
        }
        return at == expected.size();
    }

    FakeDashScope dashscope;
    const QByteArray styledBytes = picture(Qt::darkGreen);
    QString photo;
    QList<Moment> moments;
    // The pet the last start began on; a job that stops early may have removed it again by the time the
    // start returns.
    QString startedPet;
    int pollWaitsEnded = 0;  // the waits of the restyle's poll loop that pollUntilAsking() has ended
    QJsonObject startedCheckpoint;
};

}  // namespace orvik::test

namespace orvik::test {

// A character as the image edit draws it: an orange figure on chroma green.
inline QByteArray characterOnGreen() {
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor(0, 177, 64));
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(240, 160, 60));
    painter.drawEllipse(QRect(80, 60, 96, 140));
    painter.setBrush(QColor(60, 40, 30));
    painter.drawEllipse(QRect(104, 96, 12, 12));
    painter.drawEllipse(QRect(140, 96, 12, 12));
    painter.end();
    return pngBytes(image);
}

// A role pack as a designer proposes it: one action per frame set, its prompt naming the frame set between
// « and » so the fake services can tell the renders apart.
inline QJsonObject packProposal(const QStringList& frameSets) {
    QJsonArray actions;
    for (const QString& name : frameSets) {
        actions << QJsonObject{{"id", name},
                               {"label", name},
                               {"frameSet", name},
                               {"loop", name == "idle"},
                               {"tags", name == "idle" ? QJsonArray{"idle", "loop"} : QJsonArray{}},
                               {"prompt", "«" + name + "» 的动作"}};
    }
    return QJsonObject{{"schemaVersion", 1},
                       {"id", "whatever"},
                       {"displayName", "别的名字"},
                       {"tier", 9},
                       {"personaPrompt", "别的设定"},
                       {"actions", actions},
                       {"loops", QJsonArray{QJsonObject{{"mood", "calm"}, {"action", "idle"}}}}};
}

// The frame set a render's prompt was made for; empty when it names none.
inline QString renderedFrameSet(const QString& prompt) {
    static const QRegularExpression mark(QStringLiteral("«([^»]*)»"));
    return mark.match(prompt).captured(1);
}

// A whole creation against the fakes: the edit and the relay's restyle return the character on green, the
// designer proposes idle, wave and alert, every render of a frame set in `failing` is refused and every other
// one is a tiny clip. Waits of the restyle and video polls and of the pauses between renders end at once.
class CreationEndToEnd : public PetCreationTest {
protected:
    CreationEndToEnd() {
        const QString edited = dashscope.serve("character.png", Reply::bytes(200, character, "image/png"));
        dashscope.scriptTask(dashscope.imageTask, {dashscope.imageSucceeded(dashscope.imageTask, {edited})});
        cloud.stylizeAnswer = {
            {"imageDataUrl", "data:image/png;base64," + QString::fromLatin1(character.toBase64())}};
        const QByteArray proposal = QJsonDocument(packProposal({"idle", "wave", "alert"})).toJson();
        dashscope.chatContent = "好的，这是角色包：\n```json\n" + QString::fromUtf8(proposal) + "\n```";
        cloud.packAnswer = {{"pack", packProposal({"idle", "wave", "alert"})}};

        const QString clip = dashscope.serveClip("good.mp4", ActionClips::good());
        dashscope.server().onHandler(
            "POST", FakeDashScope::videoPath, [this](const FakeHttpServer::Request& r) {
                const QString set =
                    renderedFrameSet(r.json().value("input").toObject().value("prompt").toString());
                if (failing.contains(set)) {
                    return FakeDashScope::errorBody(400, "InvalidParameter", "render refused");
                }
                return Reply::json(
                    {{"output", QJsonObject{{"task_id", "task-" + set}, {"task_status", "PENDING"}}}});
            });
        for (const QString set : {"idle", "wave", "alert"}) {
            dashscope.scriptTask("task-" + set, {dashscope.videoSucceeded("task-" + set, clip)});
        }
        cloud.server().on("GET", "/media/clip.mp4", Reply::bytes(200, ActionClips::good(), "video/mp4"));
        cloud.server().onHandler("POST", "/api/pet/i2v", [this](const FakeHttpServer::Request& r) {
            if (failing.contains(renderedFrameSet(r.json().value("prompt").toString()))) {
                return Reply::json(500, {{"error", "render refused"}});
            }
            return Reply::json(cloud.i2vAnswer);
        });
    }

    // Own-key mode: signed in with access, no relay configured, the user's key in the environment.
    PetStore& ownKeyStore() {
        signIn();
        PetStore& s = makeStore();
        waits.leaveAlone(&s);
        watch(s);
        return s;
    }
    PetStore& cloudStore() {
        PetStore& s = ready();
        waits.leaveAlone(&s);
        watch(s);
        return s;
    }
    // Runs the event loop, ending the waits of the runs as they start, until `done` holds.
    template <typename Done>
    bool runUntil(Done done) {
        return waits.run(done);
    }
    // Start, approve, and run until the job shows its end (the success line or an outcome).
    QString createAndApprove() {
        start();
        EXPECT_TRUE(runUntil([&] { return store->creation().awaitingImageApproval(); }));
        const QString id = pets().value(0);
        answer(Verdict::approved);
        EXPECT_TRUE(runUntil([&] {
            return store->creation().genProgress() == QString("完成 ✓") || store->creation().genOutcome();
        })) << store->creation().genProgress().value_or("-").toStdString();
        return id;
    }
    QStringList framesOf(const QString& id, const QString& set) const {
        return QDir(petFile(id, set)).entryList({"*.png"}, QDir::Files, QDir::Name);
    }

    const QByteArray character = characterOnGreen();
    QStringList failing;
    ScopedEnv key{"DASHSCOPE_API_KEY", QByteArray("sk-own")};
    WaitClock waits{clock,
                    {std::chrono::seconds(3), std::chrono::seconds(5), std::chrono::seconds(8),
                     std::chrono::seconds(10)}};
};

}  // namespace orvik::test

namespace orvik::test {

// An animation generator that a test scripts: it reports `reports`, bakes `bake` (8 frames each) into the
// pet folder, optionally waits `hold` on the clock (a cancellation ends it as cancelled) and returns
// `result`.
// Each call is recorded.
struct ScriptedAnimator {
    struct Call {
        QString from;
        QString personaId;
        QSet<QString> skip;
        bool relay = false;
        PetGenerator::ProgressReceiver progress;
    };
    const TempHome* home = nullptr;
    QList<QPair<QString, std::optional<double>>> reports;
    QStringList bake;
    std::optional<std::chrono::milliseconds> hold;
    Result<void> result;
    QList<Call> calls;
};

inline QCoro::Task<Result<void>> scriptedRun(std::shared_ptr<ScriptedAnimator> script, QString personaId,
                                             PetGenerator::ProgressReceiver progress, CancelToken cancel) {
    for (const auto& [text, fraction] : script->reports) {
        progress(text, fraction);
    }
    for (const QString& set : script->bake) {
        writeFrameSet(*script->home, personaId, set, 8);
    }
    if (script->hold && !co_await cancellableSleep(Clock::shared(), *script->hold, cancel)) {
        co_return Error(ErrorSource::cancelled, 0, QStringLiteral("cancelled"));
    }
    co_return script->result;
}

inline PetMaker::Animator scripted(std::shared_ptr<ScriptedAnimator> script) {
    return [script](HttpClient&, QString from, QString personaId, std::optional<PetPack>, QSet<QString> skip,
                    PetGenerator::CloudI2v i2v, PetGenerator::CloudJudge judge, PetGenerator::CloudPose pose,
                    PetGenerator::CloudPoseFrame poseFrame, QString, PetGenerator::ProgressReceiver progress,
                    const SubjectLift&, CancelToken cancel) {
        script->calls << ScriptedAnimator::Call{from, personaId, skip, i2v && judge && pose && poseFrame,
                                                progress};
        return scriptedRun(script, personaId, progress, cancel);
    };
}

}  // namespace orvik::test
