#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/CancelToken.h"
#include "generation/PetGeneratorRun.h"
#include "jobs/CloudPetBridge.h"
#include "jobs/ImageApprovalGate.h"

#include "store/Observed.h"

namespace orvik {

struct HttpClients;

// How the last pet-creation job ended.
struct GenOutcome {
    enum class Kind { failed, succeeded, imageRejected, abandoned };
    Kind kind = Kind::succeeded;
    QString message;         // failed only: the user text
    bool petUsable = false;  // failed only: whether the pet can be used all the same
    bool operator==(const GenOutcome&) const = default;
};

// A pet creation as the user follows it: the styled preview, the image approval, progress, the frame sets
// done and how the last job ended. The running job's cancel token and task live here too, and the client of
// the cloud's generation relay that the jobs and the studio share. Main thread only.
class CreationState : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> previewStyled READ previewStyled WRITE setPreviewStyled NOTIFY
                   previewStyledChanged)
    Q_PROPERTY(bool awaitingImageApproval READ awaitingImageApproval WRITE setAwaitingImageApproval NOTIFY
                   awaitingImageApprovalChanged)
    Q_PROPERTY(std::optional<orvik::GenOutcome> genOutcome READ genOutcome WRITE setGenOutcome NOTIFY
                   genOutcomeChanged)
    Q_PROPERTY(QStringList genCompletedSets READ genCompletedSets WRITE setGenCompletedSets NOTIFY
                   genCompletedSetsChanged)
    Q_PROPERTY(
        std::optional<QString> genProgress READ genProgress WRITE setGenProgress NOTIFY genProgressChanged)
    Q_PROPERTY(double genFraction READ genFraction WRITE setGenFraction NOTIFY genFractionChanged)
    Q_PROPERTY(std::optional<QString> genError READ genError WRITE setGenError NOTIFY genErrorChanged)

public:
    // The relay client's requests go out on `http`, which must outlive the state and its requests.
    explicit CreationState(HttpClients& http, QObject* parent = nullptr);
    ~CreationState() override;

    const std::optional<QString>& previewStyled() const { return previewStyled_; }
    bool awaitingImageApproval() const { return awaitingImageApproval_; }
    const std::optional<GenOutcome>& genOutcome() const { return genOutcome_; }
    const QStringList& genCompletedSets() const { return genCompletedSets_; }
    const std::optional<QString>& genProgress() const { return genProgress_; }
    double genFraction() const { return genFraction_; }
    const std::optional<QString>& genError() const { return genError_; }

    void setPreviewStyled(const std::optional<QString>& v) {
        assignAndNotify(this, previewStyled_, v, &CreationState::previewStyledChanged);
    }
    void setAwaitingImageApproval(bool v) {
        assignAndNotify(this, awaitingImageApproval_, v, &CreationState::awaitingImageApprovalChanged);
    }
    void setGenOutcome(const std::optional<GenOutcome>& v) {
        assignAndNotify(this, genOutcome_, v, &CreationState::genOutcomeChanged);
    }
    void setGenCompletedSets(const QStringList& v) {
        assignAndNotify(this, genCompletedSets_, v, &CreationState::genCompletedSetsChanged);
    }
    void setGenProgress(const std::optional<QString>& v) {
        assignAndNotify(this, genProgress_, v, &CreationState::genProgressChanged);
    }
    void setGenFraction(double v) {
        assignAndNotify(this, genFraction_, v, &CreationState::genFractionChanged);
    }
    void setGenError(const std::optional<QString>& v) {
        assignAndNotify(this, genError_, v, &CreationState::genErrorChanged);
    }

    // Where the animation generator's own share done (0 to 1) shows on the job's bar: 0.40 to 0.95.
    static double animationFraction(double generatorFraction) { return generatorFraction * 0.55 + 0.4; }

    ImageApprovalGate& approvalGate() { return approvalGate_; }
    // The running creation's token; a new creation cancels the one before.
    const CancelToken& generationToken() const { return generationToken_; }
    CancelToken startGeneration() { return generationToken_.renew(); }
    // The running job's task, kept until the next job's replaces it; a replaced task runs on to its end.
    void setGenerationTask(QCoro::Task<> task) { generationTask_ = std::move(task); }
    bool hasGenerationTask() const { return generationTask_.has_value(); }

    // The animation generator the creation and fill jobs run; PetGenerator::generate unless a test put its
    // own in.
    using Animator = std::function<QCoro::Task<Result<void>>(
        HttpClient& http, QString from, QString personaId, std::optional<PetPack> pack,
        QSet<QString> skipFrameSets, PetGenerator::CloudI2v cloudI2v, PetGenerator::CloudJudge cloudJudge,
        PetGenerator::CloudPose cloudPose, PetGenerator::CloudPoseFrame cloudPoseFrame, QString outfit,
        PetGenerator::ProgressReceiver onProgress, const SubjectLift& lift, CancelToken cancel)>;
    const Animator& animator() const { return animator_; }
    void setAnimator(Animator animator) { animator_ = std::move(animator); }

    // The relay client; its address and tokens are what the store last copied into it.
    CloudPetBridge& cloudBridge() { return cloudBridge_; }

signals:
    void previewStyledChanged();
    void awaitingImageApprovalChanged();
    void genOutcomeChanged();
    void genCompletedSetsChanged();
    void genProgressChanged();
    void genFractionChanged();
    void genErrorChanged();

private:
    std::optional<QString> previewStyled_;
    bool awaitingImageApproval_ = false;
    std::optional<GenOutcome> genOutcome_;
    QStringList genCompletedSets_;
    std::optional<QString> genProgress_;
    double genFraction_ = 0;
    std::optional<QString> genError_;
    ImageApprovalGate approvalGate_;
    CancelToken generationToken_;
    std::optional<QCoro::Task<>> generationTask_;
    CloudPetBridge cloudBridge_;
    Animator animator_ = &PetGenerator::generate;
};

}  // namespace orvik
