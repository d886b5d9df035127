// Filling a custom pet's missing animations: the pet's character image and role pack stay as they are, and
// the animation generator renders only the frame sets that are not on disk yet.

#include <QCoroFuture>
#include <QPointer>

#include "cloud/AuthSession.h"
#include "cloud/CloudConfig.h"
#include "cloud/OrvikAPI.h"
#include "companion/Personas.h"
#include "core/DashScopeSettings.h"
#include "generation/GenError.h"
#include "generation/PetGeneratorRun.h"
#include "generation/PetImageMaker.h"
#include "jobs/GenFailureClassifier.h"
#include "jobs/PetGenJobs.h"
#include "pet/PetPackStore.h"
#include "platform/Clock.h"
#include "platform/HttpClients.h"
#include "platform/SubjectLift.h"
#include "store/JobErrors.h"
#include "store/PetStore.h"
#include "store/RelayClosures.h"
#include "store/VisiblePet.h"

namespace orvik {

namespace {

// Checks a custom pet, starts a cancellable job and has the missing frame sets rendered.
// fillMissingAnimations refuses or starts the job, and runFillMissingAnimations awaits
// fillAnimations and passes an error on to endFillWithFailure. The job's state lives in two
// places: creation_ holds the progress on show, which a run may change only while its token is the
// current one, and the checkpoint records which frame sets the disk holds. The store may be
// destroyed during a suspension, so a QPointer is tested before its members are used again.
const QString kCustomPrefix = QStringLiteral("custom-");
const QString kDefaultName = QStringLiteral("我的宠物");
// How long "补全完成 ✓" stays before the fields clear.
constexpr std::chrono::milliseconds kFilledPause{1000};

using PetGenJobs::nowSeconds;

// Returned both for a cancelled token and for a store destroyed during a suspension. In the second
// case runFillMissingAnimations drops it, because its own pointer to the store is empty too.
Error cancellation() {
    return JobErrors::cancelled();
}

Error genError(PetGenerator::GenError::Kind kind) {
    return PetGenerator::GenError::of(kind).toError();
}

// A line of the pet's job log with the frame sets as the disk holds them now.
void logFillLine(const QString& personaId, const QString& stage, const QString& code, const QString& message,
                 const std::optional<QString>& fingerprint) {
    PetGenJobs::appendLog(GenJobLogEntry{nowSeconds(), stage, code, message, fingerprint, personaId,
                                         PetGenJobs::completedFrameSetsOnDisk(personaId),
                                         PetGenJobs::missingFrameSets(personaId)});
}

}  // namespace

void PetStore::fillMissingAnimations(const QString& personaId) {
    // A refused start leaves a running job alone: only the error line tells why.
    if (!personaId.startsWith(kCustomPrefix)) {
        creation_.setGenError(QStringLiteral("只能给自定义宠物补全动画。"));
        return;
    }
    const QStringList missing = PetGenJobs::missingFrameSets(personaId);
    if (missing.isEmpty()) {
        creation_.setGenError(QStringLiteral("这只宠物动作已齐全，无需补全。"));
        return;
    }
    if (!PetGenJobs::animationSourceURL(personaId)) {
        creation_.setGenError(QStringLiteral("找不到这只宠物的形象图，无法补全。请重新上传参考图生成。"));
        return;
    }
    if (!PetPackStore::load(personaId)) {
        creation_.setGenError(QStringLiteral("缺少动作包，无法补全。请用同一张参考图重新走一遍生成。"));
        return;
    }

    // The new token comes only after all the checks have passed: a fill that holds an older one
    // stops writing to creation_ as soon as generationToken() differs.
    const CancelToken token = creation_.startGeneration();
    creation_.setGenError(std::nullopt);
    creation_.setGenProgress(QStringLiteral("补全动画：还缺 ") + QString::number(missing.size()) +
                             QStringLiteral(" 组（") + missing.join(QStringLiteral("、")) +
                             QStringLiteral("）…"));
    creation_.setGenFraction(0.08);

    const std::optional<OrvikPersona> persona = Personas::findCustom(personaId);
    const PetGenCheckpoint ck = PetGenJobs::ensureCheckpointForFill(
        personaId, persona ? persona->name : kDefaultName, persona ? persona->character : QString());
    const QString stage = QStringLiteral("fill_start");
    const QString code = QStringLiteral("fill_missing");
    const QString message = QStringLiteral("missing ") + missing.join(QLatin1Char(','));
    logFillLine(personaId, stage, code, message, ck.fingerprint);
    reportPetJobEvent(stage, personaId, ck.fingerprint, code, message);
    // A QCoro task runs at once up to its first real suspension, so the checkpoint, the start
    // entry in the log and the first progress text have to be in place before this call.
    creation_.setGenerationTask(runFillMissingAnimations(personaId, token));
}

// The one place where a fill's error becomes a log entry and a text for the user. Stops that
// fillAnimations has already explained through stopWith come back as success and so are not
// recorded as failures. The arguments are taken by value because the coroutine outlives the call
// that started it.
QCoro::Task<> PetStore::runFillMissingAnimations(QString personaId, CancelToken token) {
    const QPointer<PetStore> self(this);
    const Result<void> ran = co_await fillAnimations(personaId, token);
    if (self && !ran) {
        endFillWithFailure(personaId, token, ran.error());
    }
}

QCoro::Task<Result<void>> PetStore::fillAnimations(QString personaId, CancelToken token) {
    const QPointer<PetStore> self(this);
    // Tells whether this run still owns the progress fields. It reads a member through this, so
    // after a suspension it may be called only once self has been tested.
    const auto current = [this, &token] { return creation_.generationToken() == token; };
    // Ends the run with a text instead of an error. If another job has taken over the fields,
    // nothing is written.
    const auto stopWith = [this, &current](const QString& error) {
        if (current()) {
            creation_.setGenProgress(std::nullopt);
            creation_.setGenFraction(0);
            creation_.setGenError(error);
        }
    };

    if (token.isCancelled()) {
        co_return cancellation();
    }
    if (!auth_.isLoggedIn()) {
        stopWith(QStringLiteral("请先登录后再补全动画。"));
        co_return Result<void>();
    }
    // No check of current() is needed yet, as nothing has been awaited since the token was issued.
    creation_.setGenProgress(QStringLiteral("正在连接账号…"));
    creation_.setGenFraction(0.1);
    (void)co_await auth_.ensureFreshAccessToken(false);
    if (!self) {
        co_return cancellation();
    }
    if (token.isCancelled()) {
        co_return cancellation();
    }
    co_await refreshAccessStatus();
    if (!self) {
        co_return cancellation();
    }

    QFuture<std::optional<QString>> readingKey = DashScopeSettings::dashscopeKeyInBackground();
    const std::optional<QString> key = co_await std::move(readingKey);
    if (!self) {
        co_return cancellation();
    }
    if (token.isCancelled()) {
        co_return cancellation();
    }
    // Either source is enough: the session itself, or the entitlement answer that
    // refreshAccessStatus has just fetched. An answer with "allowed" true grants access even when
    // hasProductAccess() is false.
    const bool access = auth_.hasProductAccess() || account_.productAccessGranted();
    const auto& config = cloudConfig_.current();
    const bool useCloud = access && config && config->cloudImageGen;
    // A key of the user's own is enough without access. With access but no key the run goes on,
    // and fails with noKey further down if the cloud image service is not enabled in the
    // configuration.
    if (!access && !key) {
        stopWith(QStringLiteral("造宠功能尚未开通，无法补全动画。"));
        co_return Result<void>();
    }

    // The image and the pack were checked before the start, but the awaits above left time for
    // either to disappear.
    const std::optional<QString> source = PetGenJobs::animationSourceURL(personaId);
    if (!source) {
        co_return genError(PetGenerator::GenError::Kind::neutralFailed);
    }
    std::optional<PetPack> pack = PetPackStore::load(personaId);
    if (!pack) {
        co_return genError(PetGenerator::GenError::Kind::noPack);
    }
    const std::optional<OrvikPersona> persona = Personas::findCustom(personaId);
    PetGenCheckpoint ck = PetGenJobs::ensureCheckpointForFill(personaId, persona ? persona->name : QString(),
                                                              persona ? persona->character : QString());
    const QStringList onDisk = PetGenJobs::completedFrameSetsOnDisk(personaId);
    // Saved before rendering starts, because the progress reports below update a stored checkpoint
    // and do not create one.
    ck.stage = PetGenStage::animatePartial;
    ck.completedFrameSets = onDisk;
    PetGenJobs::save(ck);

    if (current()) {
        creation_.setGenProgress(QStringLiteral("补全中：还缺 ") +
                                 QString::number(PetGenJobs::missingFrameSets(personaId).size()) +
                                 QStringLiteral(" 组…"));
        creation_.setGenFraction(0.35);
    }
    co_await syncCloudBridge();
    if (!self) {
        co_return cancellation();
    }
    RelayClosures relay;
    if (useCloud) {
        relay = RelayClosures::of(creation_);
    } else if (!key) {
        co_return genError(PetGenerator::GenError::Kind::noKey);
    }

    // The store is held weakly by the reports: the checkpoint still follows the disk once it is gone.
    PetGenerator::ProgressReceiver progress = [store = QPointer<PetStore>(this), personaId, token](
                                                  const QString& text, std::optional<double> fraction) {
        // The token comparison keeps a late report of an old run off the progress of a newer job.
        // The checkpoint below is updated either way.
        if (store && store->creation_.generationToken() == token) {
            store->creation_.setGenProgress(text);
            if (fraction) {
                store->creation_.setGenFraction(CreationState::animationFraction(*fraction));
            }
        }
        // Loaded again for each report instead of capturing ck, so that an update does not put
        // back older values of the other fields.
        std::optional<PetGenCheckpoint> saved = PetGenJobs::loadCheckpoint(personaId);
        if (saved) {
            saved->completedFrameSets = PetGenJobs::completedFrameSetsOnDisk(personaId);
            saved->stage = PetGenStage::animatePartial;
            PetGenJobs::save(*saved);
        }
    };
    // The generator is given *lift, so this frame has to own the object until the generator's task
    // has been awaited.
    const std::unique_ptr<SubjectLift> lift = PetImageMaker::makeSubjectLift();
    QCoro::Task<Result<void>> generating = creation_.animator()(
        http_.render, *source, personaId, std::move(pack), QSet<QString>(onDisk.cbegin(), onDisk.cend()),
        relay.i2v, relay.judge, relay.pose, relay.poseFrame, QString(), std::move(progress), *lift, token);
    const Result<void> generated = co_await generating;
    if (!self) {
        co_return cancellation();
    }
    if (!generated) {
        co_return generated.error();
    }

    // Success from the generator does not mean that the set is complete, so the result is judged
    // here. The checkpoint is loaded afterwards to get its state after markFinished, and the
    // earlier fingerprint serves if none is stored. With two sets still absent, the code is
    // "partial_animations" and the message lists both, separated by a comma.
    const bool finished = PetGenJobs::markFinished(personaId);
    const std::optional<PetGenCheckpoint> after = PetGenJobs::loadCheckpoint(personaId);
    const QString fingerprint = after ? after->fingerprint : ck.fingerprint;
    const QStringList missing = PetGenJobs::missingFrameSets(personaId);
    const QString stage = finished ? QString(PetGenStage::complete) : QString(PetGenStage::animatePartial);
    const QString code = finished ? QStringLiteral("fill_complete") : QStringLiteral("partial_animations");
    const QString message = finished ? QStringLiteral("fill ok")
                                     : QStringLiteral("still missing ") + missing.join(QLatin1Char(','));
    reportPetJobEvent(stage, personaId, fingerprint, code, message);
    logFillLine(personaId, stage, code, message, fingerprint);

    // The filled pet on screen: the shown one reloads its frames, another one becomes the selected pet.
    if (companion_.persona().id != personaId) {
        if (const std::optional<OrvikPersona> listed = Personas::findCustom(personaId)) {
            // This is the full switch, which also empties the chat and loads the other pet's
            // history. A pet that is not in the custom list changes only the desktop pet.
            setPersona(*listed);
        } else if (pet_) {
            pet_->setPersona(personaId);
        }
    } else if (pet_) {
        pet_->setPersona(personaId);
    }

    // An incomplete fill is not an error: the user is told what is absent, and success is returned
    // so that no failure is recorded on top of the partial result.
    if (!finished) {
        stopWith(QStringLiteral("仍缺：") + missing.join(QStringLiteral("、")) +
                 QStringLiteral("。可再点补全动画重试。"));
        co_return Result<void>();
    }
    if (current()) {
        creation_.setGenProgress(QStringLiteral("补全完成 ✓"));
        creation_.setGenFraction(1.0);
    }
    (void)co_await cancellableSleep(Clock::shared(), kFilledPause, token);
    // During the pause the store may have gone or a new job may have started. self has to be
    // tested first, since current() reads a member of the store.
    if (self && current()) {
        creation_.setGenProgress(std::nullopt);
        creation_.setGenFraction(0);
        creation_.setGenError(std::nullopt);
    }
    co_return Result<void>();
}

// Requires a living store; the caller tests that just before. The log, the checkpoint and the
// report are written even when a newer job owns the progress fields.
void PetStore::endFillWithFailure(const QString& personaId, const CancelToken& token, const Error& error) {
    const GenFailure failure = GenFailureClassifier::classify(error);
    (void)PetGenJobs::markFinished(personaId);  // counts what the generator baked before the error
    const std::optional<PetGenCheckpoint> saved = PetGenJobs::loadCheckpoint(personaId);
    const std::optional<QString> fingerprint =
        saved ? std::optional<QString>(saved->fingerprint) : std::nullopt;
    PetGenJobs::recordFailure(personaId, failure, fingerprint);
    reportPetJobEvent(failure.code == GenFailureClass::partial ? QString(PetGenStage::animatePartial)
                                                               : QString(PetGenStage::failed),
                      personaId, fingerprint, failure.reportCode(), failure.userMessage);
    // Frame sets finished before the error are on disk, so the shown pet reloads to pick them up.
    // Unlike a successful fill, a failed one does not switch to another pet.
    if (pet_ && companion_.persona().id == personaId) {
        pet_->setPersona(personaId);
    }
    if (creation_.generationToken() == token) {
        creation_.setGenProgress(std::nullopt);
        creation_.setGenFraction(0);
        creation_.setGenError(failure.userMessage);
    }
}

}  // namespace orvik
