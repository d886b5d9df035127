// The creation job's stages: the start that resumes the same request or makes a new pet, the account and
// mode checks, the restyle, the user's verdict, the role pack, the animation and the commit; the failure path
// that classifies whatever ended a run.

#include "jobs/CreationJob.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUuid>
#include <QtConcurrent>

#include "cloud/OrvikAPI.h"
#include "companion/Personas.h"
#include "core/PetFolder.h"
#include "generation/PetCreation.h"
#include "generation/PetImageMaker.h"
#include "generation/PetImageMakerStyle.h"
#include "generation/PetPackGeneratorDesign.h"
#include "jobs/GenFailureClassifier.h"
#include "jobs/JobRecords.h"
#include "jobs/PetMakerHost.h"
#include "jobs/RelayClosures.h"
#include "pet/PetPackStore.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/HttpClients.h"
#include "platform/SubjectLift.h"

namespace orvik {

namespace {

using Verdict = ImageApprovalGate::Verdict;
using JobRecords::nowSeconds;

const QString kStyledFile = QStringLiteral("styled.png");
const QString kAvatarFile = QStringLiteral("avatar.png");

// A photo or a restyled picture is a few megabytes; anything far larger is not one.
constexpr qint64 kMaxPictureBytes = 64 << 20;
// How long "完成 ✓" stays before a finished job clears its fields.
constexpr std::chrono::milliseconds kFinishedPause{1200};
const QString kPngDataPrefix = QStringLiteral("data:image/png;base64,");

QString newPersonaId() {
    return QStringLiteral("custom-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
}

// What the start learned of the photo and the request, off the main thread.
struct Located {
    std::optional<QString> imageHash;
    QString fingerprint;
    std::optional<PetGenCheckpoint> resumable;
    QString pid;
    QString stableSource;
};

// Reads the photo once: its hash makes the fingerprint, the same bytes become the pet's source copy.
Located locate(CreationRequest request) {
    Located out;
    const std::optional<QByteArray> photo = readRegularFile(request.sourceImage, kMaxPictureBytes);
    if (photo && !photo->isEmpty()) {
        out.imageHash = PetGenCheckpoint::imageContentHashOf(*photo);
    }
    out.fingerprint = PetGenCheckpoint::fingerprintOfHashed(request.style, request.personality, request.extra,
                                                            request.sourceImage, out.imageHash);
    out.resumable = JobRecords::findResumable(out.fingerprint);
    out.pid = out.resumable ? out.resumable->personaId : newPersonaId();
    out.stableSource = Personas::persistFile(request.sourceImage, out.pid, QStringLiteral("source"), photo)
                           .value_or(request.sourceImage);
    return out;
}

// What the worker made of a restyle result: its bytes for styled.png and the avatar, each when possible.
struct StyledFiles {
    std::optional<QByteArray> styled;
    std::optional<QByteArray> avatar;
};

std::optional<QString> editReadyUpload(const QString& photo) {
    return PetImageMaker::editReadyDataURL(photo);
}

// The character image as the relay's pack designer gets it: the edit-ready upload, else the file's own bytes
// under a PNG prefix, else the bare prefix (the relay's answer then decides).
QString packUpload(const QString& image) {
    if (const auto upload = PetImageMaker::editReadyDataURL(image)) {
        return *upload;
    }
    const auto bytes = readRegularFile(image, kMaxPictureBytes);
    return kPngDataPrefix + QString::fromLatin1(bytes.value_or(QByteArray()).toBase64());
}

StyledFiles readStyled(const QString& result) {
    StyledFiles out;
    out.styled = readRegularFile(result, kMaxPictureBytes);
    out.avatar = PetImageMaker::makeAvatar(*PetImageMaker::makeSubjectLift(), result);
    return out;
}

}  // namespace

CreationJob::CreationJob(PetMaker& maker, CancelToken token, CreationRequest request)
    : PetJob(maker, std::move(token)),
      request_(std::move(request)),
      assembled_(PetCreation::assembleSoul(request_.personality, request_.extra)) {}

CreationJob::~CreationJob() = default;

QCoro::Task<> CreationJob::run(std::unique_ptr<CreationJob> job) {
    const Result<void> ended = co_await job->stages();
    if (!ended) {
        job->fail(ended.error());
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The stages

QCoro::Task<Result<void>> CreationJob::stages() {
    if (const Result<void> begun = co_await begin(); !begun) {
        co_return begun;
    }
    const Result<Next> opened = co_await openAccount();
    if (!opened) {
        co_return opened.error();
    }
    if (*opened == Next::stop) {
        co_return Result<void>();
    }

    workingImage_ = stableSource_;
    if (resumesPastRestyle()) {
        // The image an earlier run made and kept; the avatar stays the one the run started with.
        workingImage_ = *PetFolder(pid_).filePath(kStyledFile);
        host().setGenProgress(QStringLiteral("接着上次进度…"));
        host().setGenFraction(0.28);
        if (ck_.stage == PetGenStage::restyleDone) {
            co_return co_await approveThenFinish();
        }
        co_return co_await finish();
    }

    if (const Result<void> restyled = co_await restyle(); !restyled) {
        co_return restyled;
    }
    if (const Result<void> accepted = co_await acceptStyled(); !accepted) {
        co_return accepted;
    }
    if (!current()) {
        co_return JobErrors::cancelled();
    }
    host().setGenFraction(0.30);
    co_return co_await approveThenFinish();
}

QCoro::Task<Result<void>> CreationJob::begin() {
    QFuture<Located> locating = QtConcurrent::run(&locate, request_);
    const Result<Located> located = co_await resume(std::move(locating), Stop::whenMakerGone);
    if (!located) {
        co_return located.error();
    }
    if (!current()) {
        // Replaced before its pet was on record: the folder the copy made for a new pet goes.
        if (!located->resumable) {
            Personas::discardPending(located->pid);
        }
        co_return JobErrors::cancelled();
    }
    pid_ = located->pid;
    stableSource_ = located->stableSource;
    const std::optional<PetGenCheckpoint>& resumable = located->resumable;
    const QString& fingerprint = located->fingerprint;
    if (resumable) {
        host().setGenProgress(QStringLiteral("发现未完成任务，续跑中（已生成的动作会跳过）…"));
        ck_ = *resumable;
        ck_.fingerprint = fingerprint;
        if (located->imageHash) {
            ck_.imageContentHash = located->imageHash;
        }
    } else {
        ck_ = PetGenCheckpoint{
            fingerprint,          pid_,           request_.name,      assembled_, request_.style,
            request_.personality, request_.extra, PetGenStage::start, {},         nowSeconds(),
            std::nullopt,         std::nullopt,   located->imageHash};
    }
    if (!request_.name.isEmpty()) {
        ck_.name = request_.name;
    }
    if (!assembled_.isEmpty()) {
        ck_.character = assembled_;
    }
    ck_.style = request_.style;
    ck_.personality = request_.personality;
    ck_.extra = request_.extra;
    JobRecords::save(ck_);

    const QString stage = resumable ? QStringLiteral("resume") : QStringLiteral("start");
    JobRecords::appendLog(
        GenJobLogEntry{nowSeconds(), stage,
                       resumable ? std::optional<QString>(QStringLiteral("fingerprint_match")) : std::nullopt,
                       resumable ? QStringLiteral("resume same fingerprint") : QStringLiteral("new task"),
                       fingerprint, pid_, std::nullopt, std::nullopt});
    maker().reportJobEvent(stage, pid_, fingerprint, std::nullopt, std::nullopt);
    emit maker().creationBegan(pid_);
    co_return Result<void>();
}

QCoro::Task<Result<PetJob::Next>> CreationJob::openAccount() {
    OpeningRules rules;
    rules.signedOut = QStringLiteral("请先在设置里登录，再创建会动的宠物。");
    rules.connectingFraction = 0.04;
    rules.sessionLost = QStringLiteral("登录已失效，请重新登录后再生成。");
    rules.notGranted = QStringLiteral("造宠功能尚未开通。\n请到设置 → 账号 申请开通，通过后重新登录再试。");
    rules.unavailable = QStringLiteral(
        "造宠服务暂时不可用，请稍后再试。\n若你有自己的 API 账号，可在 设置 → 宠物 高级选项中填写。");
    rules.syncInCloudMode = true;
    co_return co_await open(rules);
}

void CreationJob::stopBeforeWork(const QString& error, StopAt at) {
    // A lost session keeps the new pet's folder: signing in again resumes it.
    if (at != StopAt::sessionLost && !JobRecords::hasResumableAssets(pid_)) {
        Personas::discardPending(pid_);
    }
    if (request_.avatarPath) {
        Personas::cleanupPending(*request_.avatarPath);
    }
    host().setGenProgress(std::nullopt);
    host().setGenFraction(0);
    host().setGenError(error);
    // The studio leaves its generating phase on an outcome: the stop is one, with the request kept.
    host().setGenOutcome(GenOutcome{GenOutcome::Kind::failed, error, false});
}

bool CreationJob::resumesPastRestyle() const {
    const auto styled = PetFolder(pid_).filePath(kStyledFile);
    if (!styled || !QFileInfo::exists(*styled)) {
        return false;
    }
    static const QStringList kPastRestyle{PetGenStage::restyleDone, PetGenStage::restyleApproved,
                                          PetGenStage::packDone, PetGenStage::animatePartial,
                                          PetGenStage::complete};
    return kPastRestyle.contains(ck_.stage) || !FrameSetInventory::completedFrameSetsOnDisk(pid_).isEmpty();
}

QCoro::Task<Result<void>> CreationJob::restyle() {
    const RestyleDecision decision =
        PetCreation::decideRestyle(request_.style, request_.personality, request_.extra, request_.outfit);
    host().setGenProgress(QStringLiteral("正在把参考图变成宠物形象…"));
    host().setGenFraction(0.10);
    ck_.stage = PetGenStage::restyleRunning;
    JobRecords::save(ck_);

    // A replaced run that gets its picture keeps it for a resume: only the maker's going away stops the
    // redraw's result here; the question afterwards is never this run's.
    Result<QString> redrawn = QString();
    if (useCloud_) {
        QFuture<std::optional<QString>> encoding = QtConcurrent::run(&editReadyUpload, stableSource_);
        const Result<std::optional<QString>> upload = co_await resume(std::move(encoding));
        if (!upload) {
            co_return upload.error();
        }
        if (!*upload) {
            co_return PetImageMaker::StyleError::of(PetImageMaker::StyleError::Kind::noImage).toError();
        }
        host().setGenProgress(QStringLiteral("形象重绘中（约 10–60 秒）…"));
        host().setGenFraction(0.12);
        QCoro::Task<Result<QString>> redrawing =
            maker().api().petStylize(**upload, decision.prompt, decision.negativePrompt);
        redrawn = co_await resume(std::move(redrawing), Stop::whenMakerGone);
    } else {
        // Straight to the image-edit model: the negative prompt is not sent, and the line above stays for the
        // whole request.
        QCoro::Task<Result<QString>> redrawing =
            PetImageMaker::stylize(maker().http().style, stableSource_, decision.prompt, *ownKey_, token_);
        redrawn = co_await resume(std::move(redrawing), Stop::whenMakerGone);
    }
    if (!redrawn) {
        co_return redrawn.error();
    }
    workingImage_ = *redrawn;
    co_return Result<void>();
}

QCoro::Task<Result<void>> CreationJob::acceptStyled() {
    // Reading the picture and lifting its subject for the avatar is pixel work: off the main thread.
    QFuture<StyledFiles> reading = QtConcurrent::run(&readStyled, workingImage_);
    const Result<StyledFiles> files = co_await resume(std::move(reading), Stop::whenMakerGone);
    if (!files) {
        co_return files.error();
    }
    const PetFolder pet(pid_);
    if (files->styled) {
        (void)pet.write(kStyledFile, *files->styled);  // an older styled.png stays when this fails
    }
    if (files->avatar) {
        if (const auto written = Personas::writeAvatarData(*files->avatar, pid_)) {
            request_.avatarPath = *written;
        }
    }
    ck_.stage = PetGenStage::restyleDone;
    JobRecords::save(ck_);
    co_return Result<void>();
}

QCoro::Task<Result<void>> CreationJob::approveThenFinish() {
    const Result<bool> asked = co_await askApproval();
    if (!asked) {
        co_return asked.error();
    }
    if (!*asked) {
        co_return Result<void>();
    }
    co_return co_await finish();
}

QCoro::Task<Result<bool>> CreationJob::askApproval() {
    // A run that a newer job replaced keeps its files but never takes over the question.
    if (!current()) {
        co_return JobErrors::cancelled();
    }
    host().setPreviewStyled(workingImage_);
    host().setAwaitingImageApproval(true);
    host().setGenProgress(QStringLiteral("形象好了 —— 看一眼，满意就继续生成动作"));

    QCoro::Task<Verdict> waiting = maker().waitForImageApproval(token_);
    const Result<Verdict> verdict = co_await resume(std::move(waiting), Stop::whenMakerGone);
    if (!verdict) {
        co_return verdict.error();
    }
    if (!current()) {
        // Woken because a newer job started: the question shown is this run's unless the newer one asks.
        if (!maker().approvalGate().isWaiting()) {
            host().setAwaitingImageApproval(false);
            host().setPreviewStyled(std::nullopt);
        }
        co_return JobErrors::cancelled();
    }
    host().setAwaitingImageApproval(false);
    host().setPreviewStyled(std::nullopt);

    switch (*verdict) {
        case Verdict::approved:
            ck_.stage = PetGenStage::restyleApproved;
            JobRecords::save(ck_);
            host().setGenProgress(QStringLiteral("形象已确认，开始生成动作…"));
            co_return true;
        case Verdict::redraw:
            if (const auto styled = PetFolder(pid_).filePath(kStyledFile)) {
                QFile::remove(*styled);
            }
            ck_.stage = PetGenStage::failed;
            JobRecords::save(ck_);
            host().setGenProgress(std::nullopt);
            host().setGenError(std::nullopt);
            host().setGenOutcome(GenOutcome{GenOutcome::Kind::imageRejected, {}, false});
            break;
        case Verdict::abandoned:
            host().setGenProgress(std::nullopt);
            host().setGenError(QStringLiteral("生成暂停：形象还没确认。重新打开造宠窗口会接着问你这一步。"));
            host().setGenOutcome(GenOutcome{GenOutcome::Kind::abandoned, {}, false});
            break;
    }
    co_return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Role pack, animation and commit

QCoro::Task<Result<void>> CreationJob::finish() {
    lift_ = PetImageMaker::makeSubjectLift();
    const Result<PetPack> pack = co_await rolePack();
    if (!pack) {
        co_return pack.error();
    }
    ck_.stage = PetGenStage::animatePartial;
    ck_.completedFrameSets = FrameSetInventory::completedFrameSetsOnDisk(pid_);
    JobRecords::save(ck_);
    // The relay client follows the sign-in as it is after the question, which may have waited long.
    QCoro::Task<> syncing = maker().syncCloudBridge();
    if (const Result<void> synced = co_await resume(std::move(syncing)); !synced) {
        co_return synced;
    }
    co_return co_await animate(*pack);
}

QCoro::Task<Result<PetPack>> CreationJob::rolePack() {
    const PetFolder folder(pid_);
    if (!request_.avatarPath) {
        const auto avatar = folder.filePath(kAvatarFile);
        if (avatar && QFileInfo::exists(*avatar)) {
            request_.avatarPath = *avatar;
        }
    }
    persona_ = basePersona();
    persona_.avatarPath = request_.avatarPath;
    const QString trimmedStyle = request_.style.trimmed();
    QStringList answers;
    for (const QString& answer : {request_.style, request_.personality, request_.extra}) {
        if (!answer.trimmed().isEmpty()) {
            answers << answer.trimmed();
        }
    }

    // A pack an earlier job saved serves again once that job got past it or baked frames with it.
    const std::optional<PetPack> existing = PetPackStore::load(pid_);
    static const QStringList kPastPack{PetGenStage::packDone, PetGenStage::animatePartial,
                                       PetGenStage::complete};
    if (existing &&
        (kPastPack.contains(ck_.stage) || !FrameSetInventory::completedFrameSetsOnDisk(pid_).isEmpty())) {
        host().setGenProgress(QStringLiteral("接着上次进度…"));
        host().setGenFraction(0.38);
        co_return *existing;
    }

    host().setGenProgress(QStringLiteral("正在设计动作…"));
    host().setGenFraction(0.35);
    Result<PetPack> designed =
        PetPackGenerator::PackError{PetPackGenerator::PackError::Kind::noKey}.toError();
    if (useCloud_) {
        designed = co_await designInCloud(trimmedStyle, answers);
    } else {
        QCoro::Task<Result<PetPack>> designing =
            PetPackGenerator::design(maker().http().design, persona_, workingImage_, trimmedStyle, answers,
                                     ownKey_.value_or(QString()), *lift_, token_);
        designed = co_await resume(std::move(designing));
    }
    if (!designed) {
        co_return designed.error();
    }
    // The renders that follow are paid for, and a pack that is not kept would have them run for nothing.
    if (const Result<void> saved = PetPackStore::save(*designed, pid_); !saved) {
        co_return GenFailureError{
            GenFailure{GenFailureClass::unknown, QStringLiteral("pack_not_saved"),
                       QStringLiteral("动作设计无法保存（磁盘可能已满），没有开始生成动画。"
                                      "请腾出磁盘空间后重试。"),
                       true, saved.error().message}}
            .toError();
    }
    ck_.stage = PetGenStage::packDone;
    JobRecords::save(ck_);
    co_return designed;
}

QCoro::Task<Result<PetPack>> CreationJob::designInCloud(QString trimmedStyle, QStringList answers) {
    QFuture<QString> encoding = QtConcurrent::run(&packUpload, workingImage_);
    const Result<QString> upload = co_await resume(std::move(encoding));
    if (!upload) {
        co_return upload.error();
    }
    QCoro::Task<Result<QJsonObject>> asking =
        maker().api().petPack(*upload, trimmedStyle, persona_.name, persona_.character, pid_, answers);
    const Result<QJsonObject> proposal = co_await resume(std::move(asking));
    if (!proposal) {
        co_return proposal.error();
    }
    const QString text = QString::fromUtf8(QJsonDocument(*proposal).toJson(QJsonDocument::Compact));
    co_return PetPackGenerator::packFromReply(persona_, text, trimmedStyle, answers);
}

PetGenerator::ProgressReceiver CreationJob::progressReceiver() const {
    // The maker is held weakly: the checkpoint still follows the disk once it is gone or the run replaced.
    return [maker = weakMaker(), pid = pid_, token = token_](const QString& text,
                                                             std::optional<double> fraction) {
        const bool current = maker && !token.isCancelled();
        if (current) {
            maker->host().setGenProgress(text);
            if (fraction) {
                maker->host().setGenFraction(PetMaker::animationFraction(*fraction));
            }
        }
        std::optional<PetGenCheckpoint> onDisk = JobRecords::loadCheckpoint(pid);
        if (!onDisk) {
            return;
        }
        onDisk->completedFrameSets = FrameSetInventory::completedFrameSetsOnDisk(pid);
        JobRecords::save(*onDisk);
        if (current) {
            maker->host().setGenCompletedSets(onDisk->completedFrameSets);
        }
    };
}

QCoro::Task<Result<void>> CreationJob::animate(PetPack pack) {
    const QStringList onDisk = ck_.completedFrameSets;
    const QSet<QString> skip(onDisk.cbegin(), onDisk.cend());
    RelayClosures relay;
    if (useCloud_) {
        relay = RelayClosures::of(maker(), token_);
    }
    // A generator that returns normally after the run was replaced still ends in the cancellation: nothing
    // is committed or selected under the newer job.
    QCoro::Task<Result<void>> generating = maker().animator()(
        maker().http().render, workingImage_, pid_, std::move(pack), skip, relay.i2v, relay.judge, relay.pose,
        relay.poseFrame, request_.outfit, progressReceiver(), *lift_, token_);
    const Result<void> generated = co_await resume(std::move(generating));
    if (!generated) {
        co_return generated;
    }
    if (commitAndEnd()) {
        co_return co_await pauseThenSucceed();
    }
    co_return Result<void>();
}

QCoro::Task<Result<void>> CreationJob::pauseThenSucceed() {
    // The finished path: the success line stays a moment before the fields clear. The pet is committed, so
    // a newer job that starts meanwhile only ends the pause: this run then leaves its fields to that job.
    host().setGenProgress(QStringLiteral("完成 ✓"));
    host().setGenFraction(1.0);
    (void)co_await cancellableSleep(Clock::shared(), kFinishedPause, token_);
    if (current()) {
        host().setGenProgress(std::nullopt);
        host().setGenFraction(0);
        host().setGenError(std::nullopt);
        host().setGenOutcome(GenOutcome{GenOutcome::Kind::succeeded, {}, false});
    }
    co_return Result<void>();
}

bool CreationJob::commitAndEnd() {
    host().setGenProgress(QStringLiteral("正在装载…"));
    host().setGenFraction(0.98);
    if (!ck_.character.isEmpty()) {
        persona_.character = ck_.character;
    }
    (void)maker().commitCustomPersona(persona_);  // the selection switches the desktop pet as well
    const bool done = JobRecords::markFinished(pid_);
    const QStringList missing = FrameSetInventory::missingFrameSets(pid_);
    if (done) {
        maker().reportJobEvent(PetGenStage::complete, pid_, ck_.fingerprint, std::nullopt,
                               QStringLiteral("ok"));
        return true;
    }
    maker().reportJobEvent(PetGenStage::animatePartial, pid_, ck_.fingerprint, QStringLiteral("partial"),
                           QStringLiteral("missing ") + missing.join(QLatin1Char(',')));
    const QString message = QStringLiteral("宠物已可用，但还缺动画：") + missing.join(QStringLiteral("、")) +
                            QStringLiteral("。请到「管理我的宠物」点补全动画。");
    JobRecords::recordFailure(pid_,
                              GenFailure{GenFailureClass::partial, QStringLiteral("partial_animations"),
                                         message, true, missing.join(QLatin1Char(','))},
                              ck_.fingerprint);
    host().setGenProgress(std::nullopt);
    host().setGenFraction(0);
    host().setGenError(message);
    host().setGenOutcome(GenOutcome{GenOutcome::Kind::failed, message, true});
    return false;
}

OrvikPersona CreationJob::basePersona() const {
    OrvikPersona persona;
    persona.id = pid_;
    if (!request_.name.trimmed().isEmpty()) {
        persona.name = request_.name;
    } else if (!ck_.name.isEmpty()) {
        persona.name = ck_.name;
    } else {
        persona.name = QStringLiteral("我的宠物");
    }
    persona.tier = 2;
    persona.character = ck_.character.isEmpty() ? assembled_ : ck_.character;
    return persona;
}

// ---------------------------------------------------------------------------------------------------------------
// The failure path

OrvikPersona CreationJob::personaToCommit() const {
    OrvikPersona persona = basePersona();
    const auto avatar = PetFolder(pid_).filePath(kAvatarFile);
    persona.avatarPath = avatar && QFileInfo::exists(*avatar) ? avatar : request_.avatarPath;
    return persona;
}

void CreationJob::fail(const Error& error) {
    // Without its maker there is nobody to tell; before its pet was known nothing of the run is on record.
    if (!alive() || pid_.isEmpty()) {
        return;
    }
    const std::optional<QString> fingerprint = ck_.fingerprint;
    // The job start never replaces the token without cancelling it, so whatever ends a replaced run is its
    // cancellation, even an error of the step it was in.
    if (error.is(ErrorSource::cancelled) || !current()) {
        const GenFailure failure = GenFailureClassifier::classify(JobErrors::cancelled());
        JobRecords::recordFailure(pid_, failure, fingerprint);
        maker().reportJobEvent(QStringLiteral("failed"), pid_, fingerprint, failure.reportCode(),
                               failure.userMessage);
        if (current()) {
            host().setGenProgress(std::nullopt);
            host().setGenFraction(0);
            if (!host().genError()) {
                host().setGenError(failure.userMessage);
            }
            host().setGenOutcome(GenOutcome{
                GenOutcome::Kind::failed, host().genError().value_or(QStringLiteral("生成已取消。")), false});
        }
        return;
    }

    const GenFailure failure = GenFailureClassifier::classify(error);
    const bool assets = JobRecords::hasResumableAssets(pid_);
    const bool partial = failure.code == GenFailureClass::partial;
    QString eventStage = PetGenStage::failed;
    if (!partial && !failure.resumable) {
        if (!assets) {
            Personas::discardPending(pid_);
        }
    } else {
        if (assets || !FrameSetInventory::completedFrameSetsOnDisk(pid_).isEmpty()) {
            const OrvikPersona persona = personaToCommit();
            if (partial || !FrameSetInventory::completedFrameSetsOnDisk(pid_).isEmpty()) {
                (void)maker().commitCustomPersona(persona);
            }
        }
        (void)JobRecords::markFinished(pid_);
        if (partial) {
            eventStage = PetGenStage::animatePartial;
        }
    }
    JobRecords::recordFailure(pid_, failure, fingerprint);
    maker().reportJobEvent(eventStage, pid_, fingerprint, failure.reportCode(), failure.userMessage);
    host().setGenProgress(std::nullopt);
    host().setGenFraction(0);
    host().setGenError(failure.userMessage);
    host().setGenOutcome(
        GenOutcome{GenOutcome::Kind::failed, failure.userMessage, host().selectedPetId() == pid_});
}

}  // namespace orvik
