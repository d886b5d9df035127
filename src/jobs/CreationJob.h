#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "companion/OrvikPersona.h"
#include "generation/PetGeneratorResolve.h"
#include "jobs/PetGenCheckpoint.h"
#include "jobs/PetJob.h"
#include "pet/PetPack.h"

namespace orvik {

class SubjectLift;

// One run of a creation job: it reads the photo and finds its pet (resumed or new), checks the account,
// picks the cloud relay or the own key, restyles the photo, waits for the user's verdict, has the role pack
// designed and every action animated, and commits the pet. Whatever ends a run early goes through its
// failure path, which classifies it.
class CreationJob : public PetJob {
public:
    CreationJob(PetMaker& maker, CancelToken token, CreationRequest request);
    ~CreationJob() override;

    // The whole run; it never fails (an error ends in the failure path).
    static QCoro::Task<> run(std::unique_ptr<CreationJob> job);

private:
    QCoro::Task<Result<void>> stages();
    // The photo read and hashed off the main thread, the pet found or made, the checkpoint, log line and
    // start event written.
    QCoro::Task<Result<void>> begin();
    QCoro::Task<Result<Next>> openAccount();
    void stopBeforeWork(const QString& error, StopAt at) override;
    bool resumesPastRestyle() const;
    // The restyled picture becomes the working image.
    QCoro::Task<Result<void>> restyle();
    QCoro::Task<Result<void>> acceptStyled();
    // True when the user approved the image; every other verdict has ended the run already.
    QCoro::Task<Result<bool>> askApproval();
    // The question, and on an approval the rest of the job.
    QCoro::Task<Result<void>> approveThenFinish();
    // The role pack, reused or designed, then the animation, the commit and the outcome.
    QCoro::Task<Result<void>> finish();
    QCoro::Task<Result<PetPack>> rolePack();
    QCoro::Task<Result<PetPack>> designInCloud(QString style, QStringList answers);
    QCoro::Task<Result<void>> animate(PetPack pack);
    PetGenerator::ProgressReceiver progressReceiver() const;
    // Commits and selects the pet; true when every frame set is baked, else the partial result is out.
    bool commitAndEnd();
    QCoro::Task<Result<void>> pauseThenSucceed();
    void fail(const Error& error);
    // The pet's record without its avatar: the request's name, else the checkpoint's, else the default one.
    OrvikPersona basePersona() const;
    OrvikPersona personaToCommit() const;

    CreationRequest request_;
    QString pid_;
    QString assembled_;
    QString stableSource_;
    PetGenCheckpoint ck_;
    QString workingImage_;
    OrvikPersona persona_;  // the pet the run commits, from the role-pack stage on
    std::unique_ptr<SubjectLift> lift_;
};

}  // namespace orvik
