#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>

#include "companion/Personas.h"
#include "core/Graphemes.h"
#include "core/KeychainSecret.h"
#include "jobs/PetGenJobs.h"
#include "platform/Files.h"
#include "platform/PrivateTempDir.h"
#include "store/PetStore.h"
#include "support/Await.h"
#include "support/FrameSet.h"
#include "support/ScopedEnv.h"
#include "support/StoreFixture.h"
#include "voice/VoiceProfileStore.h"

using namespace orvik;
using namespace orvik::test;
using Verdict = ImageApprovalGate::Verdict;
using Reply = FakeHttpServer::Reply;

namespace {

const QString kQuestion = QStringLiteral("形象好了 —— 看一眼，满意就继续生成动作");
const QString kSignedOut = QStringLiteral("请先在设置里登录，再创建会动的宠物。");
const QString kSessionLost = QStringLiteral("登录已失效，请重新登录后再生成。");

// A picture with a subject on a light backdrop.
QByteArray picture(QColor subject) {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(235, 235, 235));
    QPainter painter(&image);
    painter.setBrush(subject);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(16, 12, 32, 40));
    painter.end();
    return pngBytes(image);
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
    }

    void signIn(qint64 secondsLeft = 3600, bool withRefresh = true, const QString& access = "granted") {
        KeychainSecret::save(FakeCloud::accessToken({{"sub", "user-1"}, {"ol_access", access}}, secondsLeft),
                             KeychainItems::authService, KeychainItems::accessTokenAccount);
        if (withRefresh) {
            KeychainSecret::save("refresh-1", KeychainItems::authService, KeychainItems::refreshTokenAccount);
        }
        auth().refreshFromKeychain();
    }
    PetStore& ready() {
        await(cloudConfig.refresh(cloud.base()));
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
    void start(const QString& style = "像素风", const QString& name = "团子") {
        store->generateAnimatedPersona(name, style, "懒洋洋", "爱吃鱼", photo, std::nullopt, "", "");
    }
    bool asking() {
        return spinUntil([&] { return store->creation().awaitingImageApproval(); });
    }
    bool ended() {
        return spinUntil([&] { return store->creation().genOutcome().has_value(); });
    }
    void answer(Verdict verdict) {
        store->creation().approvalGate().resolve(verdict);
        settle();
    }

    // The folders of custom pets, sorted.
    QStringList pets() const {
        return QDir(home.file(".orvik/pets")).entryList({"custom-*"}, QDir::Dirs, QDir::Name);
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
        PetGenJobs::save(ck);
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

    const QByteArray styledBytes = picture(Qt::darkGreen);
    QString photo;
    QList<Moment> moments;
};

}  // namespace

TEST_F(PetCreationTest, ANewRequestRestylesThroughTheRelayAndAsks) {
    PetStore& s = readyAndWatched();
    start();

    // The start itself: a new pet with its photo, a checkpoint, one log line and a start event.
    const QStringList made = pets();
    ASSERT_EQ(made.size(), 1);
    const QString id = made.first();
    EXPECT_TRUE(QRegularExpression("^custom-[0-9a-f]{8}$").match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(*readFile(petFile(id, "source.png")), *readFile(photo));
    const QJsonObject started = checkpoint(id);
    EXPECT_EQ(started.value("stage"), "start");
    EXPECT_EQ(started.value("name"), "团子");
    EXPECT_EQ(started.value("character"), "懒洋洋，爱吃鱼");
    EXPECT_EQ(started.value("imageContentHash"), PetGenCheckpoint::imageContentHashOf(*readFile(photo)));
    const QList<QJsonObject> petLog = lines(petFile(id, "job-log.jsonl"));
    ASSERT_EQ(petLog.size(), 1);
    EXPECT_EQ(petLog[0].value("stage"), "start");
    EXPECT_EQ(petLog[0].value("message"), "new task");
    EXPECT_FALSE(petLog[0].contains("code"));
    EXPECT_EQ(lines(home.file(".orvik/jobs/history.jsonl")), petLog);

    ASSERT_TRUE(asking());
    const QJsonObject event = events(1).first();
    EXPECT_EQ(event.value("stage"), "start");
    EXPECT_EQ(event.value("personaId"), id);
    EXPECT_EQ(event.value("fingerprint"), started.value("fingerprint"));
    EXPECT_EQ(event.value("completedFrameSets"), QJsonArray());
    EXPECT_EQ(event.value("missingFrameSets"), QJsonArray({"alert", "celebrate", "greet", "idle", "sleep"}));
    EXPECT_FALSE(event.contains("code"));
    EXPECT_FALSE(event.contains("message"));

    EXPECT_TRUE(contains({{"准备中…", 0.03},
                          {"正在连接账号…", 0.04},
                          {"正在同步…", 0.06},
                          {"正在把参考图变成宠物形象…", 0.10},
                          {"形象重绘中（约 10–60 秒）…", 0.12},
                          {kQuestion, 0.30}}));
    // The relay got the photo as an upload and the restyle policy's prompt.
    const QJsonObject asked = cloud.lastBody("/api/pet/stylize");
    EXPECT_TRUE(asked.value("imageDataUrl").toString().startsWith("data:image/jpeg;base64,"));
    EXPECT_FALSE(asked.value("prompt").toString().isEmpty());
    // The result kept as styled.png, the avatar made from it, the question open on the result itself.
    const QString shown = *s.creation().previewStyled();
    EXPECT_EQ(QFileInfo(shown).absolutePath(), PrivateTempDir::path());
    EXPECT_EQ(*readFile(shown), styledBytes);
    EXPECT_EQ(*readFile(petFile(id, "styled.png")), styledBytes);
    EXPECT_EQ(QImage(petFile(id, "avatar.png")).size(), QSize(120, 120));
    EXPECT_EQ(checkpoint(id).value("stage"), "restyle_done");
    EXPECT_FALSE(s.creation().genOutcome());
}

TEST_F(PetCreationTest, TheVerdicts) {
    struct Case {
        Verdict verdict;
        const char* stage;
        bool styledKept;
        std::optional<GenOutcome> outcome;
        std::optional<QString> progress;
        std::optional<QString> error;
    };
    const QList<Case> cases{
        {Verdict::approved, "restyle_approved", true, std::nullopt, QString("形象已确认，开始生成动作…"),
         std::nullopt},
        {Verdict::redraw, "failed", false, GenOutcome{GenOutcome::Kind::imageRejected, {}, false},
         std::nullopt, std::nullopt},
        {Verdict::abandoned, "restyle_done", true, GenOutcome{GenOutcome::Kind::abandoned, {}, false},
         std::nullopt, QString("生成暂停：形象还没确认。重新打开造宠窗口会接着问你这一步。")},
    };
    PetStore& s = ready();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        start(QString("风格 %1").arg(int(c.verdict)));
        ASSERT_EQ(pets().size(), 1);
        const QString pet = pets().first();
        ASSERT_TRUE(asking()) << s.creation().genProgress().value_or("-").toStdString() << " / "
                              << s.creation().genError().value_or("-").toStdString();
        answer(c.verdict);
        answer(Verdict::abandoned);  // the window closing afterwards finds nobody waiting
        EXPECT_FALSE(s.creation().awaitingImageApproval());
        EXPECT_FALSE(s.creation().previewStyled());
        EXPECT_EQ(checkpoint(pet).value("stage"), c.stage);
        EXPECT_FALSE(checkpoint(pet).contains("lastErrorCode"));
        EXPECT_EQ(QFile::exists(petFile(pet, "styled.png")), c.styledKept);
        EXPECT_TRUE(QFile::exists(petFile(pet, "avatar.png")));
        EXPECT_EQ(s.creation().genOutcome(), c.outcome);
        EXPECT_EQ(s.creation().genProgress(), c.progress);
        EXPECT_EQ(s.creation().genError(), c.error);
        EXPECT_DOUBLE_EQ(s.creation().genFraction(), 0.30);
        for (const QString& other : pets()) {
            Personas::discardPending(other);  // the next request starts from an empty pets folder
        }
    }
}

TEST_F(PetCreationTest, TheSameRequestAgainResumesAtTheQuestion) {
    PetStore& s = ready();
    start();
    ASSERT_TRUE(asking());
    answer(Verdict::abandoned);
    const QString id = pets().first();
    const int restyles = cloud.count("/api/pet/stylize");

    watch(s);
    start("像素风 ", "");  // a trailing blank is the same request
    ASSERT_EQ(pets(), QStringList{id});
    EXPECT_EQ(s.creation().genOutcome(), std::nullopt);
    EXPECT_EQ(s.creation().genError(), std::nullopt);
    ASSERT_TRUE(asking());
    EXPECT_EQ(cloud.count("/api/pet/stylize"), restyles);
    EXPECT_EQ(s.creation().previewStyled(), petFile(id, "styled.png"));
    EXPECT_TRUE(contains({{"发现未完成任务，续跑中（已生成的动作会跳过）…", 0.03},
                          {"接着上次进度…", 0.28},
                          {kQuestion, 0.28}}));
    const QJsonObject ck = checkpoint(id);
    EXPECT_EQ(ck.value("name"), "团子") << "an empty name keeps the earlier one";
    EXPECT_EQ(ck.value("style"), "像素风 ");
    const QJsonObject resumed = lines(petFile(id, "job-log.jsonl")).last();
    EXPECT_EQ(resumed.value("stage"), "resume");
    EXPECT_EQ(resumed.value("code"), "fingerprint_match");
    EXPECT_EQ(resumed.value("message"), "resume same fingerprint");
    EXPECT_EQ(events(2).last().value("stage"), "resume");

    answer(Verdict::approved);
    EXPECT_EQ(checkpoint(id).value("stage"), "restyle_approved");
    EXPECT_DOUBLE_EQ(s.creation().genFraction(), 0.28);
}
