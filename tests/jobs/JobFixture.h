#pragma once

#include <gtest/gtest.h>

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QThreadPool>
#include <QTimer>
#include <coroutine>
#include <memory>
#include <utility>

#include "cloud/AuthSession.h"
#include "cloud/CloudConfig.h"
#include "cloud/OrvikAPI.h"
#include "core/KeychainSecret.h"
#include "jobs/JobRecords.h"
#include "jobs/PetMaker.h"
#include "jobs/PetMakerHost.h"
#include "pet/PetPackStore.h"
#include "platform/SecretBackend.h"
#include "support/Await.h"
#include "support/FakeClock.h"
#include "support/FakeCloud.h"
#include "support/FrameSet.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"
#include "support/TestHttp.h"

namespace orvik::test {

// The fields a job writes and the reactions it asks for, as a recording host keeps them.
class RecordingHost : public PetMakerHost {
public:
    void setGenProgress(const std::optional<QString>& text) override {
        progress = text;
        progressLines << text.value_or(QStringLiteral("-"));
    }
    void setGenFraction(double value) override { fraction = value; }
    std::optional<QString> genError() const override { return error; }
    void setGenError(const std::optional<QString>& value) override { error = value; }
    void setGenOutcome(const std::optional<GenOutcome>& value) override { outcome = value; }
    void setGenCompletedSets(const QStringList& sets) override { completed = sets; }
    void setPreviewStyled(const std::optional<QString>& path) override { preview = path; }
    void setAwaitingImageApproval(bool waiting) override { awaiting = waiting; }

    bool creationGranted() const override { return granted; }
    QCoro::Task<> refreshAccessStatus() override { co_return; }
    QString selectedPetId() const override { return selected; }
    void adoptCommittedPet(const OrvikPersona& persona) override {
        adopted << persona.id;
        selected = persona.id;
    }
    void showFilledPet(const QString& personaId) override { shown << personaId; }
    void reloadPetIfShown(const QString& personaId) override { reloaded << personaId; }

    std::optional<QString> progress;
    QStringList progressLines;
    double fraction = 0;
    std::optional<QString> error;
    std::optional<GenOutcome> outcome;
    QStringList completed;
    std::optional<QString> preview;
    bool awaiting = false;
    bool granted = false;
    QString selected = QStringLiteral("orvik");
    QStringList adopted;
    QStringList shown;
    QStringList reloaded;
};

// A picture with a subject on a light backdrop.
inline QByteArray jobPicture(QColor subject) {
    return subjectPicture(subject);
}

// A role pack of these frame sets, one action each.
inline PetPack packOf(const QStringList& frameSets) {
    QJsonArray actions;
    for (const QString& name : frameSets) {
        actions << QJsonObject{{"id", name},           {"label", name},
                               {"frameSet", name},     {"loop", name == "idle"},
                               {"tags", QJsonArray{}}, {"prompt", name}};
    }
    const QJsonObject pack{{"schemaVersion", 1},
                           {"id", "p"},
                           {"displayName", "p"},
                           {"tier", 2},
                           {"personaPrompt", ""},
                           {"actions", actions},
                           {"loops", QJsonArray{QJsonObject{{"mood", "calm"}, {"action", "idle"}}}}};
    return *PetPack::decode(QJsonDocument(pack).toJson());
}

// An animation generator a test holds: each call is recorded, bakes `bake` (8 frames each) and then waits
// until the test lets it go (at once while `letGo` holds); it returns `result` even when its run was
// cancelled meanwhile, as a generator whose last step was already done would.
struct HeldAnimator {
    struct Call {
        QString personaId;
        PetGenerator::CloudI2v i2v;
        CancelToken cancel;
    };
    const TempHome* home = nullptr;
    QStringList bake;
    Result<void> result;
    QList<Call> calls;
    bool free = false;

    HeldAnimator() {
        release_.setSingleShot(true);
        // A plain slot, not QCoro's signal awaiter: that one binds QTimer's private-signal tag through a null
        // reference, which the sanitizer run rightly stops on.
        QObject::connect(&release_, &QTimer::timeout, [this] {
            for (std::coroutine_handle<> waiter : std::exchange(waiters_, {})) {
                waiter.resume();
            }
        });
    }
    // Every waiting call returns on the next turn of the event loop, and later calls do not wait.
    void letGo() {
        free = true;
        release_.start(0);
    }

    PetMaker::Animator animator() {
        return [this](HttpClient&, QString, QString personaId, std::optional<PetPack>, QSet<QString>,
                      PetGenerator::CloudI2v i2v, PetGenerator::CloudJudge, PetGenerator::CloudPose,
                      PetGenerator::CloudPoseFrame, QString, PetGenerator::ProgressReceiver,
                      const SubjectLift&, CancelToken cancel) -> QCoro::Task<Result<void>> {
            calls << Call{personaId, i2v, cancel};
            return held(personaId);
        };
    }

private:
    QCoro::Task<Result<void>> held(QString personaId) {
        for (const QString& set : bake) {
            writeFrameSet(*home, personaId, set, 8);
        }
        if (!free) {
            co_await Release{this};
        }
        co_return result;
    }

    struct Release {
        HeldAnimator* animator;
        bool await_ready() const noexcept { return animator->free; }
        void await_suspend(std::coroutine_handle<> waiter) { animator->waiters_ << waiter; }
        void await_resume() const noexcept {}
    };

    QTimer release_;
    QList<std::coroutine_handle<>> waiters_;
};

// A pet maker in a private world without the store: temporary home, hand-driven clock, loopback cloud and
// relay, an in-memory keychain and a recording host. The own key is in the environment unless a test
// clears it.
class JobFixture : public ::testing::Test {
protected:
    JobFixture() { SecretBackend::setShared(&secrets); }
    ~JobFixture() override {
        maker.reset();
        test::settleDeletes();
        SecretBackend::setShared(nullptr);
    }

    PetMaker& makeMaker() {
        api = std::make_unique<OrvikAPI>(test::http());
        api->setTokenSource(&auth());
        maker = std::make_unique<PetMaker>(PetMakerLinks{host, auth(), cloudConfig, *api, test::http()});
        return *maker;
    }
    void signIn(const QString& access = "granted") {
        // A sign-out removes the items on the keychain's thread: the seed goes in after those removals.
        SecretBackend::callThread().waitForDone();
        KeychainSecret::save(FakeCloud::accessToken({{"sub", "user-1"}, {"ol_access", access}}, 3600),
                             KeychainItems::authService, KeychainItems::accessTokenAccount);
        KeychainSecret::save("refresh-1", KeychainItems::authService, KeychainItems::refreshTokenAccount);
        // The jobs ask this session whether anyone is signed in: it has taken the tokens once this returns.
        test::await(auth().refreshFromKeychain());
    }
    // The relay switched on by the remote configuration.
    void relayOn() {
        cloud.bootstrap = QJsonObject{{"auth", QJsonObject{{"issuer", cloud.issuer()}}},
                                      {"features", QJsonObject{{"cloudImageGen", true}}}};
        await(cloudConfig.refresh(cloud.base(), test::http().general));
    }
    AuthSession& auth() {
        if (!auth_) {
            auth_ = std::make_unique<AuthSession>(test::http().general, &cloudConfig);
        }
        return *auth_;
    }

    // A custom pet with its picture, a pack of `sets` and `baked` frame sets on disk.
    void leavePet(const QString& id, const QStringList& sets, const QStringList& baked) {
        home.write(".orvik/pets/" + id + "/styled.png", jobPicture(Qt::darkGreen));
        ASSERT_TRUE(PetPackStore::save(packOf(sets), id));
        for (const QString& set : baked) {
            writeFrameSet(home, id, set, 8);
        }
    }
    // An earlier creation of this request that got its pack designed: the next start of the same request
    // goes straight to the animation.
    void leaveDesignedJob(const QString& id, const QString& photo, const QStringList& sets) {
        leavePet(id, sets, {});
        PetGenCheckpoint ck;
        ck.fingerprint = PetGenCheckpoint::fingerprintOf("像素风", "懒洋洋", "爱吃鱼", photo);
        ck.personaId = id;
        ck.name = "团子";
        ck.stage = "pack_done";
        JobRecords::save(ck);
    }
    void startCreation(const QString& photo, const QString& style = "像素风") {
        maker->startCreation(CreationRequest{"团子", style, "懒洋洋", "爱吃鱼", photo, std::nullopt, "", ""});
    }
    QJsonObject checkpoint(const QString& id) const {
        QFile file(home.file(".orvik/pets/" + id + "/checkpoint.json"));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    }

    TempHome home;
    FakeClock clock;
    FakeCloud cloud;
    MemorySecretBackend secrets;
    CloudConfig cloudConfig;
    RecordingHost host;
    ScopedEnv key{"DASHSCOPE_API_KEY", QByteArray("sk-own")};
    std::unique_ptr<OrvikAPI> api;
    std::unique_ptr<PetMaker> maker;

private:
    std::unique_ptr<AuthSession> auth_;
};

}  // namespace orvik::test
