#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "core/CancelToken.h"
#include "generation/PetGeneratorRun.h"
#include "jobs/CloudPetBridge.h"
#include "jobs/ImageApprovalGate.h"

namespace orvik {

class AuthSession;
class CloudConfig;
class OrvikAPI;
class PetMakerHost;
struct OrvikPersona;

// What the studio confirmed for a new pet. `sourceImage` is the photo's path; `avatarPath` an avatar the
// studio prepared (a pending file).
struct CreationRequest {
    QString name;
    QString style;
    QString personality;
    QString extra;
    QString sourceImage;
    std::optional<QString> avatarPath;
    QString outfit;
    QString actionWishes;
};

// What the pet maker works with; each outlives it.
struct PetMakerLinks {
    PetMakerHost& host;
    AuthSession& auth;
    CloudConfig& cloudConfig;
    OrvikAPI& api;
    // The application's clients: the relay's requests and the generators' own go out on them.
    HttpClients& http;
};

// The one owner of pet making: it starts the creation job (a new pet from a photo) and the fill job (a
// custom pet's missing animations), runs one of them at a time (a new start cancels the running one), holds
// the image question the creation waits on and the client of the cloud's generation relay, and tells the
// cloud how each job is doing. The jobs report through the host's fields. Main thread only.
class PetMaker : public QObject {
    Q_OBJECT

public:
    explicit PetMaker(PetMakerLinks links, QObject* parent = nullptr);
    // Cancels the running job: it ends at its next step without writing anything.
    ~PetMaker() override;

    // Starts a creation job and returns at once: a running job is cancelled, the request continues the
    // newest unfinished job of the same request or makes a new pet, and the run goes on in the background.
    void startCreation(CreationRequest request);
    // Renders only the frame sets the custom pet is missing. A refused start (not a custom pet, nothing
    // missing, no picture, no pack) only sets the error line and leaves a running job alone.
    void startFill(const QString& personaId);

    ImageApprovalGate& approvalGate() { return approvalGate_; }
    // The running job's token; a new job cancels the one before.
    const CancelToken& currentToken() const { return token_; }

    // The relay's style suggestions for a photo (a data URL), once the relay client follows the sign-in.
    QCoro::Task<Result<RelayStyles>> styleSuggestions(QString imageDataUrl, QString hint);
    // Copies the cloud client's address, user id, session token and token source into the relay client. No
    // network, no keychain.
    QCoro::Task<> syncCloudBridge();
    const CloudPetBridge& cloudBridge() const { return cloudBridge_; }
    CloudPetBridge& cloudBridge() { return cloudBridge_; }
    // Told the pet's id each time the relay stored an AI-picked voice for a new pet.
    void onVoicePickStored(std::function<void(const QString& personaId)> listener) {
        cloudBridge_.onVoicePickStored = std::move(listener);
    }

    // The animation generator the jobs run; PetGenerator::generate unless a test put its own in.
    using Animator = std::function<QCoro::Task<Result<void>>(
        HttpClient& http, QString from, QString personaId, std::optional<PetPack> pack,
        QSet<QString> skipFrameSets, PetGenerator::CloudI2v cloudI2v, PetGenerator::CloudJudge cloudJudge,
        PetGenerator::CloudPose cloudPose, PetGenerator::CloudPoseFrame cloudPoseFrame, QString outfit,
        PetGenerator::ProgressReceiver onProgress, const SubjectLift& lift, CancelToken cancel)>;
    const Animator& animator() const { return animator_; }
    // Where the animation generator's own share done (0 to 1) shows on the job's bar: 0.40 to 0.95.
    static double animationFraction(double generatorFraction) { return generatorFraction * 0.55 + 0.4; }
    void setAnimator(Animator animator) { animator_ = std::move(animator); }

    // --- what the jobs use ---
    PetMakerHost& host() { return host_; }
    AuthSession& auth() { return auth_; }
    CloudConfig& cloudConfig() { return cloudConfig_; }
    OrvikAPI& api() { return api_; }
    HttpClients& http() { return http_; }
    // Suspends a run until the studio's verdict on the styled image, or "abandoned" once `token` is
    // cancelled; never fails. The run goes on from a later turn of the event loop.
    QCoro::Task<ImageApprovalGate::Verdict> waitForImageApproval(CancelToken token);
    // Tells the cloud how a job is doing, from a turn of the event loop of its own; nothing is waited for and
    // every failure is dropped.
    void reportJobEvent(const QString& stage, const QString& personaId,
                        const std::optional<QString>& fingerprint, const std::optional<QString>& code,
                        const std::optional<QString>& message);
    // Stores a finished custom pet and makes it the selected pet; a pet without a voice of its own gets the
    // relay's pick.
    std::optional<OrvikPersona> commitCustomPersona(const OrvikPersona& persona);

signals:
    // A creation job read its photo and knows its pet (new or resumed): the checkpoint, the start's log line
    // and its event are written.
    void creationBegan(const QString& personaId);

private:
    CancelToken renewToken();

    PetMakerHost& host_;
    AuthSession& auth_;
    CloudConfig& cloudConfig_;
    OrvikAPI& api_;
    HttpClients& http_;
    ImageApprovalGate approvalGate_;
    CancelToken token_;
    // The running job's task, kept until the next job's replaces it; a replaced task runs on to its end.
    std::optional<QCoro::Task<>> task_;
    CloudPetBridge cloudBridge_;
    Animator animator_ = &PetGenerator::generate;
};

}  // namespace orvik
