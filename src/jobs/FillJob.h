#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "jobs/PetJob.h"

namespace orvik {

// One run of a fill job: a custom pet's character image and role pack stay as they are, and the animation
// generator renders only the frame sets that are not on disk yet. It never sets an outcome; whatever ends a
// run early goes through its failure path.
class FillJob : public PetJob {
public:
    FillJob(PetMaker& maker, CancelToken token, QString personaId);

    // Why a fill of this pet cannot start (the text for the error line); none when it can.
    static std::optional<QString> refusal(const QString& personaId);
    // The whole run; it never fails (an error ends in the failure path).
    static QCoro::Task<> run(std::unique_ptr<FillJob> job);

private:
    // The progress line, the checkpoint prepared for the fill, the start's log line and event.
    void begin();
    QCoro::Task<Result<void>> stages();
    void stopBeforeWork(const QString& error, StopAt at) override;
    void stopWith(const QString& error);
    QCoro::Task<Result<void>> animate();
    // After the generator returned: the record, the pet on screen, and what is still missing.
    QCoro::Task<Result<void>> conclude();
    void fail(const Error& error);

    QString personaId_;
    QString startFingerprint_;
};

}  // namespace orvik
