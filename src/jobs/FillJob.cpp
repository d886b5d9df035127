// Filling a custom pet's missing animations: the pet's character image and role pack stay as they are, and
// the animation generator renders only the frame sets that are not on disk yet.

#include "jobs/FillJob.h"

#include "companion/Personas.h"
#include "generation/GenError.h"
#include "generation/PetImageMaker.h"
#include "jobs/GenFailureClassifier.h"
#include "jobs/JobRecords.h"
#include "jobs/PetMakerHost.h"
#include "jobs/RelayClosures.h"
#include "pet/PetPackStore.h"
#include "platform/Clock.h"
#include "platform/HttpClients.h"
#include "platform/SubjectLift.h"

namespace orvik {

namespace {

// The test in refusal() for this prefix is what keeps every other kind of pet out of a fill.
const QString kCustomPrefix = QStringLiteral("custom-");
// Stands in for the name when begin() finds no persona record; animate() passes an empty name in
// the same case.
const QString kDefaultName = QStringLiteral("我的宠物");
// How long "补全完成 ✓" stays before the fields clear.
constexpr std::chrono::milliseconds kFilledPause{1000};

using JobRecords::nowSeconds;

Error genError(PetGenerator::GenError::Kind kind) {
    return PetGenerator::GenError::of(kind).toError();
}

// A line of the pet's job log with the frame sets as the disk holds them now.
void logFillLine(const QString& personaId, const QString& stage, const QString& code, const QString& message,
                 const std::optional<QString>& fingerprint) {
    JobRecords::appendLog(GenJobLogEntry{nowSeconds(), stage, code, message, fingerprint, personaId,
                                         FrameSetInventory::completedFrameSetsOnDisk(personaId),
                                         FrameSetInventory::missingFrameSets(personaId)});
}

}  // namespace

FillJob::FillJob(PetMaker& maker, CancelToken token, QString personaId)
    : PetJob(maker, std::move(token)), personaId_(std::move(personaId)) {}

// The order of the checks decides which text the user reads: a pet with every frame set that has
// also lost its picture is reported as complete. Being static, it can be asked before a job
// exists. The picture and the role pack are looked up again in animate(), because either can
// disappear between this answer and the work.
std::optional<QString> FillJob::refusal(const QString& personaId) {
    if (!personaId.startsWith(kCustomPrefix)) {
        return QStringLiteral("只能给自定义宠物补全动画。");
    }
    if (FrameSetInventory::missingFrameSets(personaId).isEmpty()) {
        return QStringLiteral("这只宠物动作已齐全，无需补全。");
    }
    if (!JobRecords::animationSourcePath(personaId)) {
        return QStringLiteral("找不到这只宠物的形象图，无法补全。请重新上传参考图生成。");
    }
    if (!PetPackStore::load(personaId)) {
        return QStringLiteral("缺少动作包，无法补全。请用同一张参考图重新走一遍生成。");
    }
    return std::nullopt;
}

// The coroutine owns the job through its by-value parameter, so the object outlives every
// suspension and is destroyed when the run ends. A QCoro task starts at once, so begin() has
// already run by the time the caller gets the task back.
QCoro::Task<> FillJob::run(std::unique_ptr<FillJob> job) {
    job->begin();
    const Result<void> ended = co_await job->stages();
    if (!ended) {
        job->fail(ended.error());
    }
}

void FillJob::begin() {
    // With sets a and b absent, the progress line reads "补全动画：还缺 2 组（a、b）…", and the log message
    // below reads "missing a,b".
    const QStringList missing = FrameSetInventory::missingFrameSets(personaId_);
    host().setGenError(std::nullopt);
    host().setGenProgress(QStringLiteral("补全动画：还缺 ") + QString::number(missing.size()) +
                          QStringLiteral(" 组（") + missing.join(QStringLiteral("、")) +
                          QStringLiteral("）…"));
    // The bar starts at 0.08, the opening gets 0.1 for connecting, animate() sets 0.35 before the
    // generator's reports move it, and conclude() sets 1.0 when nothing is missing.
    host().setGenFraction(0.08);

    const std::optional<OrvikPersona> persona = Personas::findCustom(personaId_);
    const PetGenCheckpoint ck = JobRecords::ensureCheckpointForFill(
        personaId_, persona ? persona->name : kDefaultName, persona ? persona->character : QString());
    // Kept for conclude(), which falls back on it when the checkpoint can no longer be loaded
    // after the animation.
    startFingerprint_ = ck.fingerprint;
    const QString stage = QStringLiteral("fill_start");
    const QString code = QStringLiteral("fill_missing");
    const QString message = QStringLiteral("missing ") + missing.join(QLatin1Char(','));
    logFillLine(personaId_, stage, code, message, ck.fingerprint);
    maker().reportJobEvent(stage, personaId_, ck.fingerprint, code, message);
}

// An error returned from here reaches fail() through run(). A result without an error means the
// run has already put its ending on screen or was stopped during the opening.
QCoro::Task<Result<void>> FillJob::stages() {
    OpeningRules rules;
    rules.signedOut = QStringLiteral("请先登录后再补全动画。");
    rules.connectingFraction = 0.1;
    rules.notGranted = QStringLiteral("造宠功能尚未开通，无法补全动画。");
    const Result<Next> opened = co_await open(rules);
    if (!opened) {
        co_return opened.error();
    }
    // A stop is returned as a success, so run() does not call fail() and no failure is recorded
    // for it.
    if (*opened == Next::stop) {
        co_return Result<void>();
    }
    if (const Result<void> animated = co_await animate(); !animated) {
        co_return animated;
    }
    co_return co_await conclude();
}

// The place of the stop makes no difference to a fill: the fields are cleared and the reason is
// shown in the same way.
void FillJob::stopBeforeWork(const QString& error, StopAt /*at*/) {
    stopWith(error);
}

// Changes the three display fields and nothing else; unlike fail(), it writes no record and sends
// no event.
void FillJob::stopWith(const QString& error) {
    host().setGenProgress(std::nullopt);
    host().setGenFraction(0);
    host().setGenError(error);
}

QCoro::Task<Result<void>> FillJob::animate() {
    const std::optional<QString> source = JobRecords::animationSourcePath(personaId_);
    if (!source) {
        co_return genError(PetGenerator::GenError::Kind::neutralFailed);
    }
    std::optional<PetPack> pack = PetPackStore::load(personaId_);
    if (!pack) {
        co_return genError(PetGenerator::GenError::Kind::noPack);
    }
    const std::optional<OrvikPersona> persona = Personas::findCustom(personaId_);
    PetGenCheckpoint ck = JobRecords::ensureCheckpointForFill(personaId_, persona ? persona->name : QString(),
                                                              persona ? persona->character : QString());
    // One snapshot serves both the checkpoint and the set handed to the generator, so the two
    // agree on which frame sets count as done when the run starts.
    const QStringList onDisk = FrameSetInventory::completedFrameSetsOnDisk(personaId_);
    ck.stage = PetGenStage::animatePartial;
    ck.completedFrameSets = onDisk;
    // Saved before the generator starts, so a run cut off halfway leaves a checkpoint at the
    // partial stage.
    JobRecords::save(ck);

    host().setGenProgress(QStringLiteral("补全中：还缺 ") +
                          QString::number(FrameSetInventory::missingFrameSets(personaId_).size()) +
                          QStringLiteral(" 组…"));
    host().setGenFraction(0.35);
    RelayClosures relay;
    // Without the cloud the relay stays default-constructed and an own key is required. With
    // neither, the run ends as noKey before the generator is called.
    if (useCloud_) {
        relay = RelayClosures::of(maker(), token_);
    } else if (!ownKey_) {
        co_return genError(PetGenerator::GenError::Kind::noKey);
    }

    // The maker is held weakly by the reports: the checkpoint still follows the disk once it is gone.
    PetGenerator::ProgressReceiver progress = [maker = weakMaker(), personaId = personaId_, token = token_](
                                                  const QString& text, std::optional<double> fraction) {
        // The lambda holds copies and no pointer to the job, so it does not depend on the job's
        // lifetime. A cancelled run no longer touches the display, but the checkpoint update below
        // still takes place.
        if (maker && !token.isCancelled()) {
            maker->host().setGenProgress(text);
            // A report without a fraction changes the text and leaves the bar where it is.
            if (fraction) {
                maker->host().setGenFraction(PetMaker::animationFraction(*fraction));
            }
        }
        // Loaded afresh for each report, so fields saved in the meantime are kept; if no
        // checkpoint exists, none is created. The finished sets are taken from the disk and not
        // from the report's text.
        std::optional<PetGenCheckpoint> saved = JobRecords::loadCheckpoint(personaId);
        if (saved) {
            saved->completedFrameSets = FrameSetInventory::completedFrameSetsOnDisk(personaId);
            saved->stage = PetGenStage::animatePartial;
            JobRecords::save(*saved);
        }
    };
    // The generator works on *lift, so this owner has to stay in the coroutine's frame until the
    // await at the end has finished.
    const std::unique_ptr<SubjectLift> lift = PetImageMaker::makeSubjectLift();
    // A generator that returns normally after the run was replaced still ends in the cancellation: nothing
    // is recorded as filled and no pet is selected under the newer job.
    QCoro::Task<Result<void>> generating =
        maker().animator()(maker().http().render, *source, personaId_, std::move(pack),
                           QSet<QString>(onDisk.cbegin(), onDisk.cend()), relay.i2v, relay.judge, relay.pose,
                           relay.poseFrame, QString(), std::move(progress), *lift, token_);
    co_return co_await resume(std::move(generating));
}

// A generator that returned without an error may still have left gaps, so markFinished() runs
// first and its answer picks the ending. Gaps do not count as an error here: the user reads which
// sets are missing, and fail() is not involved.
QCoro::Task<Result<void>> FillJob::conclude() {
    const bool finished = JobRecords::markFinished(personaId_);
    const std::optional<PetGenCheckpoint> after = JobRecords::loadCheckpoint(personaId_);
    const QString fingerprint = after ? after->fingerprint : startFingerprint_;
    const QStringList missing = FrameSetInventory::missingFrameSets(personaId_);
    // With set a still absent, the stage is animatePartial, the code "partial_animations" and the
    // message "still missing a".
    const QString stage = finished ? QString(PetGenStage::complete) : QString(PetGenStage::animatePartial);
    const QString code = finished ? QStringLiteral("fill_complete") : QStringLiteral("partial_animations");
    const QString message = finished ? QStringLiteral("fill ok")
                                     : QStringLiteral("still missing ") + missing.join(QLatin1Char(','));
    maker().reportJobEvent(stage, personaId_, fingerprint, code, message);
    logFillLine(personaId_, stage, code, message, fingerprint);
    // Done for a partial fill too, so the pet on screen is refreshed with whatever sets were
    // added.
    host().showFilledPet(personaId_);

    if (!finished) {
        stopWith(QStringLiteral("仍缺：") + missing.join(QStringLiteral("、")) +
                 QStringLiteral("。可再点补全动画重试。"));
        co_return Result<void>();
    }
    host().setGenProgress(QStringLiteral("补全完成 ✓"));
    host().setGenFraction(1.0);
    (void)co_await cancellableSleep(Clock::shared(), kFilledPause, token_);
    // Another job may have taken over during the one-second pause; clearing the fields then would
    // wipe its progress.
    if (current()) {
        host().setGenProgress(std::nullopt);
        host().setGenFraction(0);
        host().setGenError(std::nullopt);
    }
    co_return Result<void>();
}

// The alive() check has to come first, because the steps below go through maker() and host().
void FillJob::fail(const Error& error) {
    if (!alive()) {
        return;
    }
    const GenFailure failure = GenFailureClassifier::classify(error);
    (void)JobRecords::markFinished(personaId_);  // counts what the generator baked before the error
    // Read after markFinished(), so it reflects that update. Without a checkpoint, the failure is
    // recorded and reported with no fingerprint.
    const std::optional<PetGenCheckpoint> saved = JobRecords::loadCheckpoint(personaId_);
    const std::optional<QString> fingerprint =
        saved ? std::optional<QString>(saved->fingerprint) : std::nullopt;
    JobRecords::recordFailure(personaId_, failure, fingerprint);
    // A partial result is reported under the stage that the checkpoint uses for unfinished
    // animations, any other class as failed. A plain timeout, for example, goes out as failed with
    // the code "timeout".
    maker().reportJobEvent(failure.code == GenFailureClass::partial ? QString(PetGenStage::animatePartial)
                                                                    : QString(PetGenStage::failed),
                           personaId_, fingerprint, failure.reportCode(), failure.userMessage);
    host().reloadPetIfShown(personaId_);
    // The record, the event and the reload above also happen for a run that has been replaced;
    // only the display fields belong to the current one.
    if (current()) {
        host().setGenProgress(std::nullopt);
        host().setGenFraction(0);
        host().setGenError(failure.userMessage);
    }
}

}  // namespace orvik
