// The store's creation job: the start that resumes the same request or makes a new pet, the run that checks
// the account, picks the cloud relay or the own key, restyles the photo, waits for the user's verdict, has
// the role pack designed and every action animated, and commits the pet; the failure path that classifies
// whatever ended a run, and the job events to the cloud.

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUuid>
#include <QtConcurrent>
#include <coroutine>

#include "cloud/AuthSession.h"
#include "cloud/CloudConfig.h"
#include "cloud/OrvikAPI.h"
#include "companion/Personas.h"
#include "core/DashScopeSettings.h"
#include "core/Graphemes.h"
#include "core/PetFolder.h"
#include "generation/PetCreation.h"
#include "generation/PetImageMaker.h"
#include "generation/PetImageMakerStyle.h"
#include "generation/PetPackGeneratorDesign.h"
#include "jobs/CloudVoicePick.h"
#include "jobs/GenFailureClassifier.h"
#include "jobs/PetGenJobs.h"
#include "pet/PetPackStore.h"
#include "platform/BuildInfo.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/HttpClients.h"
#include "platform/SubjectLift.h"
#include "store/JobErrors.h"
#include "store/PetStore.h"
#include "store/RelayClosures.h"

namespace orvik {

namespace {

using Verdict = ImageApprovalGate::Verdict;

const QString kStyledFile = QStringLiteral("styled.png");
const QString kAvatarFile = QStringLiteral("avatar.png");

// A restyled picture is a few megabytes; anything far larger is not one.
constexpr qint64 kMaxStyledBytes = 64 << 20;
// Job events carry at most this many characters of their message.
constexpr qsizetype kEventMessageLimit = 500;
// How long "完成 ✓" stays before a finished job clears its fields.
constexpr std::chrono::milliseconds kFinishedPause{1200};
const QString kPngDataPrefix = QStringLiteral("data:image/png;base64,");

using JobErrors::storeGone;
using PetGenJobs::nowSeconds;

Error cancellation() {
    return JobErrors::cancelled();
}

QString newPersonaId() {
    return QStringLiteral("custom-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
}

// Suspends a main-thread run until the gate hands its callback a verdict. The run goes on from a later turn
// of the event loop, never inside the code that answered (a button handler, a window closing, a newer run
// installing its own question). Cancelling the run's token answers its own question "abandoned", so a run
// that a newer job replaced ends instead of waiting for an answer meant for that job.
class VerdictAwaiter {
public:
    VerdictAwaiter(ImageApprovalGate& gate, QObject* context, CancelToken token)
        : gate_(gate), context_(context), token_(std::move(token)), slot_(std::make_shared<Slot>()) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        slot_->handle = handle;
        gate_.install([slot = slot_, context = context_](Verdict verdict) {
            slot->verdict = verdict;
            if (context) {
                QMetaObject::invokeMethod(
                    context.data(), [slot] { slot->handle.resume(); }, Qt::QueuedConnection);
            }
        });
        slot_->watch = token_.watch(context_.data(), [gate = &gate_, waiter = gate_.waiter()] {
            gate->resolveWaiter(waiter, Verdict::abandoned);
        });
    }
    Verdict await_resume() const { return slot_->verdict.value_or(Verdict::abandoned); }

private:
    struct Slot {
        std::optional<Verdict> verdict;
        std::coroutine_handle<> handle;
        CancelWatch watch;
    };
    ImageApprovalGate& gate_;
    QPointer<QObject> context_;
    CancelToken token_;
    std::shared_ptr<Slot> slot_;
};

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
    const auto bytes = readRegularFile(image, kMaxStyledBytes);
    return kPngDataPrefix + QString::fromLatin1(bytes.value_or(QByteArray()).toBase64());
}

StyledFiles readStyled(const QString& result) {
    StyledFiles out;
    out.styled = readRegularFile(result, kMaxStyledBytes);
    out.avatar = PetImageMaker::makeAvatar(*PetImageMaker::makeSubjectLift(), result);
    return out;
}

}  // namespace

// One run of a creation job: the request's values, what the stages carry from one to the next, and the
// stages. It lives in the frame of the store's generation task and runs on the main thread. After every
// suspension it first makes sure the store still exists; a cancellation of its token ends it through the
// failure path.
class CreationRun {
public:
    // The request as the start passes it.
    QString pid;
    QString assembled;
    QString name;
    QString style;
    QString personality;
    QString extra;
    QString stableSource;
    std::optional<QString> avatarPath;
    PetGenCheckpoint ck;
    CancelToken token;
    QString outfit;
    QString actionWishes;  // no stage reads it yet

    QCoro::Task<> execute(PetStore& store);

private:
    enum class Next { goOn, stop };

    CreationState& creation() { return store_->creation_; }
    // Ends the run without an outcome (the account and mode checks): nothing is recorded.
    void endWithoutOutcome(const QString& error, bool discardNewPet);

    QCoro::Task<Result<void>> stages();
    QCoro::Task<Result<Next>> checkAccount();
    QCoro::Task<Result<Next>> chooseMode();
    QCoro::Task<Result<void>> prepareCloud();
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
    // Whether this run is still the store's current job, the only one that may write the job fields.
    bool current() { return creation().generationToken() == token; }
    void fail(const Error& error);
    // The pet's record without its avatar: the request's name, else the checkpoint's, else the default one.
    OrvikPersona basePersona() const;
    OrvikPersona personaToCommit() const;

    QPointer<PetStore> store_;
    bool useCloud_ = false;
    std::optional<QString> ownKey_;
    QString workingImage_;
    OrvikPersona persona_;  // the pet the run commits, from the role-pack stage on
    std::unique_ptr<SubjectLift> lift_;
};

// ---------------------------------------------------------------------------------------------------------------
// The start

void PetStore::generateAnimatedPersona(const QString& name, const QString& style, const QString& personality,
                                       const QString& extra, const QString& sourceImage,
                                       const std::optional<QString>& avatarPath, const QString& outfit,
                                       const QString& actionWishes) {
    const CancelToken token = creation_.startGeneration();
    const QString assembled = PetCreation::assembleSoul(personality, extra);
    const std::optional<QString> imageHash = PetGenCheckpoint::imageContentHashOfFile(sourceImage);
    const QString fingerprint = PetGenCheckpoint::fingerprintOf(style, personality, extra, sourceImage);
    const std::optional<PetGenCheckpoint> resumable = PetGenJobs::findResumable(fingerprint);
    const QString pid = resumable ? resumable->personaId : newPersonaId();
    const QString stableSource =
        Personas::persistFile(sourceImage, pid, QStringLiteral("source")).value_or(sourceImage);

    creation_.setGenError(std::nullopt);
    creation_.setGenCompletedSets({});
    creation_.setGenOutcome(std::nullopt);
    creation_.setGenProgress(resumable ? QStringLiteral("发现未完成任务，续跑中（已生成的动作会跳过）…")
                                       : QStringLiteral("准备中…"));
    creation_.setGenFraction(0.03);

    PetGenCheckpoint ck;
    if (resumable) {
        ck = *resumable;
        ck.fingerprint = fingerprint;
        if (imageHash) {
            ck.imageContentHash = imageHash;
        }
    } else {
        ck = PetGenCheckpoint{
            fingerprint,        pid, name,         assembled,    style,        personality, extra,
            PetGenStage::start, {},  nowSeconds(), std::nullopt, std::nullopt, imageHash};
    }
    if (!name.isEmpty()) {
        ck.name = name;
    }
    if (!assembled.isEmpty()) {
        ck.character = assembled;
    }
    ck.style = style;
    ck.personality = personality;
    ck.extra = extra;
    PetGenJobs::save(ck);

    const QString stage = resumable ? QStringLiteral("resume") : QStringLiteral("start");
    PetGenJobs::appendLog(
        GenJobLogEntry{nowSeconds(), stage,
                       resumable ? std::optional<QString>(QStringLiteral("fingerprint_match")) : std::nullopt,
                       resumable ? QStringLiteral("resume same fingerprint") : QStringLiteral("new task"),
                       fingerprint, pid, std::nullopt, std::nullopt});
    reportPetJobEvent(stage, pid, fingerprint, std::nullopt, std::nullopt);

    CreationRun run;
    run.pid = pid;
    run.assembled = assembled;
    run.name = name;
    run.style = style;
    run.personality = personality;
    run.extra = extra;
    run.stableSource = stableSource;
    run.avatarPath = avatarPath;
    run.ck = std::move(ck);
    run.token = token;
    run.outfit = outfit;
    run.actionWishes = actionWishes;
    creation_.setGenerationTask(runAnimatedPersonaGeneration(std::move(run)));
}

QCoro::Task<> PetStore::runAnimatedPersonaGeneration(CreationRun run) {
    co_await run.execute(*this);
}

QCoro::Task<> CreationRun::execute(PetStore& store) {
    store_ = &store;
    const Result<void> ended = co_await stages();
    if (!store_) {
        co_return;
    }
    if (!ended) {
        fail(ended.error());
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The run's stages

QCoro::Task<Result<void>> CreationRun::stages() {
    const Result<Next> account = co_await checkAccount();
    if (!account) {
        co_return account.error();
    }
    if (*account == Next::stop) {
        co_return Result<void>();
    }
    const Result<Next> mode = co_await chooseMode();
    if (!mode) {
        co_return mode.error();
    }
    if (*mode == Next::stop) {
        co_return Result<void>();
    }
    if (useCloud_) {
        const Result<void> prepared = co_await prepareCloud();
        if (!prepared) {
            co_return prepared.error();
        }
    }

    workingImage_ = stableSource;
    if (resumesPastRestyle()) {
        // The image an earlier run made and kept; the avatar stays the one the run started with.
        workingImage_ = *PetFolder(pid).filePath(kStyledFile);
        creation().setGenProgress(QStringLiteral("接着上次进度…"));
        creation().setGenFraction(0.28);
        if (ck.stage == PetGenStage::restyleDone) {
            const Result<void> approved = co_await approveThenFinish();
            co_return approved;
        }
        const Result<void> finished = co_await finish();
        co_return finished;
    }

    const Result<void> restyled = co_await restyle();
    if (!restyled) {
        co_return restyled.error();
    }
    const Result<void> accepted = co_await acceptStyled();
    if (!accepted) {
        co_return accepted.error();
    }
    if (token.isCancelled()) {
        co_return cancellation();
    }
    creation().setGenFraction(0.30);
    const Result<void> approved = co_await approveThenFinish();
    co_return approved;
}

QCoro::Task<Result<void>> CreationRun::approveThenFinish() {
    const Result<bool> asked = co_await askApproval();
    if (!asked) {
        co_return asked.error();
    }
    if (!*asked) {
        co_return Result<void>();
    }
    const Result<void> finished = co_await finish();
    co_return finished;
}

void CreationRun::endWithoutOutcome(const QString& error, bool discardNewPet) {
    creation().setGenProgress(std::nullopt);
    creation().setGenFraction(0);
    creation().setGenError(error);
    if (discardNewPet && !PetGenJobs::hasResumableAssets(pid)) {
        Personas::discardPending(pid);
    }
}

QCoro::Task<Result<CreationRun::Next>> CreationRun::checkAccount() {
    if (token.isCancelled()) {
        co_return cancellation();
    }
    AuthSession& auth = store_->auth_;
    if (!auth.isLoggedIn()) {
        endWithoutOutcome(QStringLiteral("请先在设置里登录，再创建会动的宠物。"), true);
        co_return Next::stop;
    }
    creation().setGenProgress(QStringLiteral("正在连接账号…"));
    creation().setGenFraction(0.04);

    co_await auth.ensureFreshAccessToken(false);
    if (!store_) {
        co_return storeGone();
    }
    if (token.isCancelled()) {
        co_return cancellation();
    }
    if (!auth.isLoggedIn()) {
        endWithoutOutcome(QStringLiteral("登录已失效，请重新登录后再生成。"), false);
        co_return Next::stop;
    }
    co_await store_->refreshAccessStatus();
    if (!store_) {
        co_return storeGone();
    }
    co_return Next::goOn;
}

QCoro::Task<Result<CreationRun::Next>> CreationRun::chooseMode() {
    if (token.isCancelled()) {
        co_return cancellation();
    }
    QFuture<std::optional<QString>> reading = DashScopeSettings::dashscopeKeyInBackground();
    ownKey_ = co_await std::move(reading);
    if (!store_) {
        co_return storeGone();
    }
    if (token.isCancelled()) {
        co_return cancellation();
    }
    const bool access = store_->auth_.hasProductAccess() || store_->account_.productAccessGranted();
    const auto& config = store_->cloudConfig_.current();
    if (access && config && config->cloudImageGen) {
        useCloud_ = true;
        co_return Next::goOn;
    }
    if (ownKey_) {
        useCloud_ = false;
        co_return Next::goOn;
    }
    endWithoutOutcome(
        access ? QStringLiteral("造宠服务暂时不可用，请稍后再试。\n若你有自己的 API 账号，可在 设置 → "
                                "宠物 高级选项中填写。")
               : QStringLiteral("造宠功能尚未开通。\n请到设置 → 账号 申请开通，通过后重新登录再试。"),
        true);
    co_return Next::stop;
}

QCoro::Task<Result<void>> CreationRun::prepareCloud() {
    OrvikAPI& api = *store_->api_;
    creation().setGenProgress(QStringLiteral("正在同步…"));
    creation().setGenFraction(0.06);
    const Result<SyncResp> synced = co_await api.sync();
    if (!store_) {
        co_return storeGone();
    }
    // A newer job owns the progress now: leave quietly instead of telling its user about this sync.
    if (token.isCancelled()) {
        co_return cancellation();
    }
    if (!synced) {
        creation().setGenProgress(QStringLiteral("同步不稳，继续尝试生成…"));
        creation().setGenFraction(0.07);
    }
    co_return Result<void>();
}

bool CreationRun::resumesPastRestyle() const {
    const auto styled = PetFolder(pid).filePath(kStyledFile);
    if (!styled || !QFileInfo::exists(*styled)) {
        return false;
    }
    static const QStringList kPastRestyle{PetGenStage::restyleDone, PetGenStage::restyleApproved,
                                          PetGenStage::packDone, PetGenStage::animatePartial,
                                          PetGenStage::complete};
    return kPastRestyle.contains(ck.stage) || !PetGenJobs::completedFrameSetsOnDisk(pid).isEmpty();
}

QCoro::Task<Result<void>> CreationRun::restyle() {
    const RestyleDecision decision = PetCreation::decideRestyle(style, personality, extra, outfit);
    creation().setGenProgress(QStringLiteral("正在把参考图变成宠物形象…"));
    creation().setGenFraction(0.10);
    ck.stage = PetGenStage::restyleRunning;
    PetGenJobs::save(ck);
    if (token.isCancelled()) {
        co_return cancellation();
    }

    Result<QString> redrawn;
    if (useCloud_) {
        // The future is made before the co_await, not inside it: GCC 12 destroyed the captures of a closure
        // made inside a co_await expression twice.
        QFuture<std::optional<QString>> encoding = QtConcurrent::run(&editReadyUpload, stableSource);
        const std::optional<QString> upload = co_await encoding;
        if (!store_) {
            co_return storeGone();
        }
        if (token.isCancelled()) {
            co_return cancellation();
        }
        if (!upload) {
            co_return PetImageMaker::StyleError::of(PetImageMaker::StyleError::Kind::noImage).toError();
        }
        creation().setGenProgress(QStringLiteral("形象重绘中（约 10–60 秒）…"));
        creation().setGenFraction(0.12);
        redrawn = co_await store_->api_->petStylize(*upload, decision.prompt, decision.negativePrompt);
    } else {
        // Straight to the image-edit model: the negative prompt is not sent, and the line above stays for the
        // whole request.
        redrawn = co_await PetImageMaker::stylize(store_->http_.style, stableSource, decision.prompt,
                                                  *ownKey_, token);
    }
    if (!store_) {
        co_return storeGone();
    }
    if (!redrawn) {
        co_return redrawn.error();
    }
    workingImage_ = *redrawn;
    co_return Result<void>();
}

QCoro::Task<Result<void>> CreationRun::acceptStyled() {
    // Reading the picture and lifting its subject for the avatar is pixel work: off the main thread.
    QFuture<StyledFiles> reading = QtConcurrent::run(&readStyled, workingImage_);
    const StyledFiles files = co_await reading;
    if (!store_) {
        co_return storeGone();
    }
    const PetFolder pet(pid);
    if (files.styled) {
        (void)pet.write(kStyledFile, *files.styled);  // an older styled.png stays when this fails
    }
    if (files.avatar) {
        if (const auto written = Personas::writeAvatarData(*files.avatar, pid)) {
            avatarPath = *written;
        }
    }
    ck.stage = PetGenStage::restyleDone;
    PetGenJobs::save(ck);
    co_return Result<void>();
}

QCoro::Task<Result<bool>> CreationRun::askApproval() {
    // A run that a newer job replaced keeps its files but never takes over the question.
    if (token.isCancelled()) {
        co_return cancellation();
    }
    creation().setPreviewStyled(workingImage_);
    creation().setAwaitingImageApproval(true);
    creation().setGenProgress(QStringLiteral("形象好了 —— 看一眼，满意就继续生成动作"));

    const Verdict verdict = co_await store_->waitForImageApproval(token);
    if (!store_) {
        co_return storeGone();
    }
    ImageApprovalGate& gate = creation().approvalGate();
    if (token.isCancelled()) {
        // Woken because a newer job started: the question shown is this run's unless the newer one asks.
        if (!gate.isWaiting()) {
            creation().setAwaitingImageApproval(false);
            creation().setPreviewStyled(std::nullopt);
        }
        co_return cancellation();
    }
    creation().setAwaitingImageApproval(false);
    creation().setPreviewStyled(std::nullopt);

    switch (verdict) {
        case Verdict::approved:
            ck.stage = PetGenStage::restyleApproved;
            PetGenJobs::save(ck);
            creation().setGenProgress(QStringLiteral("形象已确认，开始生成动作…"));
            co_return true;
        case Verdict::redraw:
            if (const auto styled = PetFolder(pid).filePath(kStyledFile)) {
                QFile::remove(*styled);
            }
            ck.stage = PetGenStage::failed;
            PetGenJobs::save(ck);
            creation().setGenProgress(std::nullopt);
            creation().setGenError(std::nullopt);
            creation().setGenOutcome(GenOutcome{GenOutcome::Kind::imageRejected, {}, false});
            break;
        case Verdict::abandoned:
            creation().setGenProgress(std::nullopt);
            creation().setGenError(
                QStringLiteral("生成暂停：形象还没确认。重新打开造宠窗口会接着问你这一步。"));
            creation().setGenOutcome(GenOutcome{GenOutcome::Kind::abandoned, {}, false});
            break;
    }
    co_return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Role pack, animation and commit

QCoro::Task<Result<void>> CreationRun::finish() {
    lift_ = PetImageMaker::makeSubjectLift();
    const Result<PetPack> pack = co_await rolePack();
    if (!pack) {
        co_return pack.error();
    }
    ck.stage = PetGenStage::animatePartial;
    ck.completedFrameSets = PetGenJobs::completedFrameSetsOnDisk(pid);
    PetGenJobs::save(ck);
    co_await store_->syncCloudBridge();
    if (!store_) {
        co_return storeGone();
    }
    const Result<void> animated = co_await animate(*pack);
    co_return animated;
}

QCoro::Task<Result<PetPack>> CreationRun::rolePack() {
    const PetFolder folder(pid);
    if (!avatarPath) {
        const auto avatar = folder.filePath(kAvatarFile);
        if (avatar && QFileInfo::exists(*avatar)) {
            avatarPath = *avatar;
        }
    }
    persona_ = basePersona();
    persona_.avatarPath = avatarPath;
    const QString trimmedStyle = style.trimmed();
    QStringList answers;
    for (const QString& answer : {style, personality, extra}) {
        if (!answer.trimmed().isEmpty()) {
            answers << answer.trimmed();
        }
    }

    // A pack an earlier job saved serves again once that job got past it or baked frames with it.
    const std::optional<PetPack> existing = PetPackStore::load(pid);
    static const QStringList kPastPack{PetGenStage::packDone, PetGenStage::animatePartial,
                                       PetGenStage::complete};
    if (existing && (kPastPack.contains(ck.stage) || !PetGenJobs::completedFrameSetsOnDisk(pid).isEmpty())) {
        if (current()) {
            creation().setGenProgress(QStringLiteral("接着上次进度…"));
            creation().setGenFraction(0.38);
        }
        co_return *existing;
    }

    if (current()) {
        creation().setGenProgress(QStringLiteral("正在设计动作…"));
        creation().setGenFraction(0.35);
    }
    Result<PetPack> designed =
        PetPackGenerator::PackError{PetPackGenerator::PackError::Kind::noKey}.toError();
    if (useCloud_) {
        designed = co_await designInCloud(trimmedStyle, answers);
    } else {
        designed =
            co_await PetPackGenerator::design(store_->http_.design, persona_, workingImage_, trimmedStyle,
                                              answers, ownKey_.value_or(QString()), *lift_, token);
    }
    if (!store_) {
        co_return storeGone();
    }
    if (!designed) {
        co_return designed.error();
    }
    (void)PetPackStore::save(*designed, pid);  // a failed write leaves the run with the pack it holds
    ck.stage = PetGenStage::packDone;
    PetGenJobs::save(ck);
    co_return designed;
}

QCoro::Task<Result<PetPack>> CreationRun::designInCloud(QString trimmedStyle, QStringList answers) {
    QFuture<QString> encoding = QtConcurrent::run(&packUpload, workingImage_);
    const QString upload = co_await encoding;
    if (!store_) {
        co_return storeGone();
    }
    const Result<QJsonObject> proposal =
        co_await store_->api_->petPack(upload, trimmedStyle, persona_.name, persona_.character, pid, answers);
    if (!store_) {
        co_return storeGone();
    }
    if (!proposal) {
        co_return proposal.error();
    }
    const QString text = QString::fromUtf8(QJsonDocument(*proposal).toJson(QJsonDocument::Compact));
    co_return PetPackGenerator::packFromReply(persona_, text, trimmedStyle, answers);
}

PetGenerator::ProgressReceiver CreationRun::progressReceiver() const {
    // The store is held weakly: the checkpoint still follows the disk once it is gone.
    return [store = QPointer<PetStore>(store_), pid = pid, token = token](const QString& text,
                                                                          std::optional<double> fraction) {
        CreationState* state = store ? &store->creation() : nullptr;
        const bool current = state && state->generationToken() == token;
        if (current) {
            state->setGenProgress(text);
            if (fraction) {
                state->setGenFraction(CreationState::animationFraction(*fraction));
            }
        }
        std::optional<PetGenCheckpoint> onDisk = PetGenJobs::loadCheckpoint(pid);
        if (!onDisk) {
            return;
        }
        onDisk->completedFrameSets = PetGenJobs::completedFrameSetsOnDisk(pid);
        PetGenJobs::save(*onDisk);
        if (current) {
            state->setGenCompletedSets(onDisk->completedFrameSets);
        }
    };
}

QCoro::Task<Result<void>> CreationRun::animate(PetPack pack) {
    const QStringList onDisk = ck.completedFrameSets;
    const QSet<QString> skip(onDisk.cbegin(), onDisk.cend());
    RelayClosures relay;
    if (useCloud_) {
        relay = RelayClosures::of(creation());
    }
    QCoro::Task<Result<void>> generating = creation().animator()(
        store_->http_.render, workingImage_, pid, std::move(pack), skip, relay.i2v, relay.judge, relay.pose,
        relay.poseFrame, outfit, progressReceiver(), *lift_, token);
    const Result<void> generated = co_await generating;
    if (!store_) {
        co_return storeGone();
    }
    if (!generated) {
        co_return generated.error();
    }

    if (commitAndEnd()) {
        // The finished path: the success line stays a moment before the fields clear. An interrupted pause
        // counts as a full one; only the token decides.
        if (current()) {
            creation().setGenProgress(QStringLiteral("完成 ✓"));
            creation().setGenFraction(1.0);
        }
        (void)co_await cancellableSleep(Clock::shared(), kFinishedPause, token);
        if (store_ && current()) {
            creation().setGenProgress(std::nullopt);
            creation().setGenFraction(0);
            creation().setGenError(std::nullopt);
            creation().setGenOutcome(GenOutcome{GenOutcome::Kind::succeeded, {}, false});
        }
    }
    co_return Result<void>();
}

bool CreationRun::commitAndEnd() {
    PetStore& store = *store_;
    if (current()) {
        creation().setGenProgress(QStringLiteral("正在装载…"));
        creation().setGenFraction(0.98);
    }
    if (!ck.character.isEmpty()) {
        persona_.character = ck.character;
    }
    (void)store.commitCustomPersona(persona_);  // the selection switches the desktop pet as well
    const bool done = PetGenJobs::markFinished(pid);
    const QStringList missing = PetGenJobs::missingFrameSets(pid);
    if (done) {
        store.reportPetJobEvent(PetGenStage::complete, pid, ck.fingerprint, std::nullopt,
                                QStringLiteral("ok"));
        return true;
    }
    store.reportPetJobEvent(PetGenStage::animatePartial, pid, ck.fingerprint, QStringLiteral("partial"),
                            QStringLiteral("missing ") + missing.join(QLatin1Char(',')));
    const QString message = QStringLiteral("宠物已可用，但还缺动画：") + missing.join(QStringLiteral("、")) +
                            QStringLiteral("。请到「管理我的宠物」点补全动画。");
    PetGenJobs::recordFailure(pid,
                              GenFailure{GenFailureClass::partial, QStringLiteral("partial_animations"),
                                         message, true, missing.join(QLatin1Char(','))},
                              ck.fingerprint);
    if (current()) {
        creation().setGenProgress(std::nullopt);
        creation().setGenFraction(0);
        creation().setGenError(message);
        creation().setGenOutcome(GenOutcome{GenOutcome::Kind::failed, message, true});
    }
    return false;
}

OrvikPersona CreationRun::basePersona() const {
    OrvikPersona persona;
    persona.id = pid;
    if (!name.trimmed().isEmpty()) {
        persona.name = name;
    } else if (!ck.name.isEmpty()) {
        persona.name = ck.name;
    } else {
        persona.name = QStringLiteral("我的宠物");
    }
    persona.tier = 2;
    persona.character = ck.character.isEmpty() ? assembled : ck.character;
    return persona;
}

// ---------------------------------------------------------------------------------------------------------------
// The failure path

OrvikPersona CreationRun::personaToCommit() const {
    OrvikPersona persona = basePersona();
    const auto avatar = PetFolder(pid).filePath(kAvatarFile);
    persona.avatarPath = avatar && QFileInfo::exists(*avatar) ? avatar : avatarPath;
    return persona;
}

void CreationRun::fail(const Error& error) {
    PetStore& store = *store_;
    CreationState& state = creation();
    const std::optional<QString> fingerprint = ck.fingerprint;
    // The job start never replaces the token without cancelling it, so whatever ends a replaced run is its
    // cancellation, even an error of the step it was in.
    if (error.is(ErrorSource::Cancelled) || token.isCancelled()) {
        const GenFailure failure = GenFailureClassifier::classify(cancellation());
        PetGenJobs::recordFailure(pid, failure, fingerprint);
        store.reportPetJobEvent(QStringLiteral("failed"), pid, fingerprint, failure.reportCode(),
                                failure.userMessage);
        if (state.generationToken() == token) {
            state.setGenProgress(std::nullopt);
            state.setGenFraction(0);
            if (!state.genError()) {
                state.setGenError(failure.userMessage);
            }
            state.setGenOutcome(GenOutcome{GenOutcome::Kind::failed,
                                           state.genError().value_or(QStringLiteral("生成已取消。")), false});
        }
        return;
    }

    const GenFailure failure = GenFailureClassifier::classify(error);
    const bool assets = PetGenJobs::hasResumableAssets(pid);
    const bool partial = failure.code == GenFailureClass::partial;
    QString eventStage = PetGenStage::failed;
    if (!partial && !failure.resumable) {
        if (!assets) {
            Personas::discardPending(pid);
        }
    } else {
        if (assets || !PetGenJobs::completedFrameSetsOnDisk(pid).isEmpty()) {
            const OrvikPersona persona = personaToCommit();
            if (partial || !PetGenJobs::completedFrameSetsOnDisk(pid).isEmpty()) {
                (void)store.commitCustomPersona(persona);
            }
        }
        (void)PetGenJobs::markFinished(pid);
        if (partial) {
            eventStage = PetGenStage::animatePartial;
        }
    }
    PetGenJobs::recordFailure(pid, failure, fingerprint);
    store.reportPetJobEvent(eventStage, pid, fingerprint, failure.reportCode(), failure.userMessage);
    if (state.generationToken() == token) {
        state.setGenProgress(std::nullopt);
        state.setGenFraction(0);
        state.setGenError(failure.userMessage);
        state.setGenOutcome(
            GenOutcome{GenOutcome::Kind::failed, failure.userMessage, store.companion_.persona().id == pid});
    }
}

// ---------------------------------------------------------------------------------------------------------------
// What the run uses of the store

QCoro::Task<ImageApprovalGate::Verdict> PetStore::waitForImageApproval(CancelToken token) {
    VerdictAwaiter wait(creation_.approvalGate(), this, std::move(token));
    const Verdict verdict = co_await wait;
    co_return verdict;
}

void PetStore::reportPetJobEvent(const QString& stage, const QString& personaId,
                                 const std::optional<QString>& fingerprint,
                                 const std::optional<QString>& code, const std::optional<QString>& message) {
    // The frame sets as the disk holds them now, not when the event goes out.
    QJsonObject body{
        {"personaId", personaId},
        {"stage", stage},
        {"completedFrameSets", QJsonArray::fromStringList(PetGenJobs::completedFrameSetsOnDisk(personaId))},
        {"missingFrameSets", QJsonArray::fromStringList(PetGenJobs::missingFrameSets(personaId))},
        {"clientBuild", BuildInfo::build()},
    };
    if (fingerprint) {
        body.insert(QStringLiteral("fingerprint"), *fingerprint);
    }
    if (code) {
        body.insert(QStringLiteral("code"), *code);
    }
    if (message) {
        body.insert(QStringLiteral("message"), Graphemes::left(*message, kEventMessageLimit));
    }
    // A store released before the next turn sends nothing; the answer and every failure are dropped.
    QMetaObject::invokeMethod(
        this, [this, body] { (void)api_->post(QStringLiteral("/api/pet/job-event"), body, false); },
        Qt::QueuedConnection);
}

std::optional<OrvikPersona> PetStore::commitCustomPersona(const OrvikPersona& persona) {
    std::optional<OrvikPersona> stored =
        Personas::commitCustom(persona, CloudVoicePick::handler(creation_.cloudBridge()));
    if (stored) {
        setPersona(*stored);
    }
    return stored;
}

QCoro::Task<> PetStore::syncCloudBridge() {
    creation_.cloudBridge().syncFrom(*api_);
    co_return;
}

}  // namespace orvik
