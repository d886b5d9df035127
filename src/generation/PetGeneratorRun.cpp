#include "generation/PetGeneratorRun.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QtConcurrent>
#include <algorithm>
#include <coroutine>

#include "core/DashScopeSettings.h"
#include "generation/GenError.h"
#include "generation/PetAnimator.h"
#include "generation/PetGenerator.h"
#include "generation/PetImageMaker.h"
#include "pet/FrameSetInventory.h"
#include "pet/PetPackStore.h"
#include "platform/Files.h"
#include "platform/OrvikHome.h"

namespace orvik::PetGenerator {

namespace {

constexpr double kKeyframeCanvas = 1024;
constexpr int kFramesPerState = 60;
constexpr int kBakeCanvas = 512;
const QString kIdle = QStringLiteral("idle");
// Tried in this order when idle has no frames.
const QStringList kPreferredSubstitutes{"sleep", "watching", "code", "monitor"};
// Actions that would look wrong on a loop of idle: never chosen by the fallback search.
const QStringList kExcludedSubstitutes{"greet", "celebrate", "alert", "petted"};

// One finished job of the render phase.
struct ActionOutcome {
    QString frameSet;
    std::optional<QString> video;  // the accepted clip; none when the job yielded none
};

// Finished jobs, handed from their tasks to the run in finishing order. The run is resumed through the event
// loop, never from inside a job that is still finishing.
class Finishes {
public:
    void post(ActionOutcome outcome) {
        queue_ << std::move(outcome);
        if (waiter_) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter = std::exchange(waiter_, {})] { waiter.resume(); },
                Qt::QueuedConnection);
        }
    }

    class Next {
    public:
        explicit Next(Finishes& finishes) : finishes_(finishes) {}
        bool await_ready() const noexcept { return !finishes_.queue_.isEmpty(); }
        void await_suspend(std::coroutine_handle<> handle) { finishes_.waiter_ = handle; }
        ActionOutcome await_resume() { return finishes_.queue_.takeFirst(); }

    private:
        Finishes& finishes_;
    };
    Next next() { return Next(*this); }

private:
    QList<ActionOutcome> queue_;
    std::coroutine_handle<> waiter_;
};

QCoro::Task<> runJob(std::shared_ptr<RunContext> run, std::shared_ptr<Finishes> finishes,
                     GeneratedState job) {
    const std::optional<ResolvedClip> clip = co_await resolveAction(run, job);
    ActionOutcome outcome;
    outcome.frameSet = job.frameSet;
    if (clip) {
        outcome.video = clip->clip;
    } else {
        run->notes << job.frameSet + QStringLiteral(": 质检重生用尽仍未通过，已跳过（不切模型以保画风一致）");
    }
    finishes->post(std::move(outcome));
}

QString joinedNotes(const RunContext& run) {
    return run.notes.join(QStringLiteral(" | "));
}

QString judgeStyleOf(const std::optional<PetPack>& pack) {
    return pack && pack->generation ? pack->generation->style : QString();
}

// The first of the preferred actions with frames, else the first other action with frames in name order
// that is neither idle nor an excluded one; none when there is none.
std::optional<QString> idleSubstitute(const QMap<QString, int>& baked) {
    for (const QString& name : kPreferredSubstitutes) {
        if (baked.value(name) > 0) {
            return name;
        }
    }
    for (auto it = baked.begin(); it != baked.end(); ++it) {
        if (it.key() != kIdle && !kExcludedSubstitutes.contains(it.key()) && it.value() > 0) {
            return it.key();
        }
    }
    return std::nullopt;
}

// Makes "idle" a copy of the substitute's frame folder, swapped in only when every file was copied: a copy
// cut short (a full disk) leaves idle as it was, for the final check to find missing.
void copyAsIdle(const QString& petDir, const QString& substitute) {
    const QDir from(petDir + QLatin1Char('/') + substitute);
    (void)PetAnimator::replaceFrameSet(petDir, kIdle, [&from](const QString& staging) {
        const QFileInfoList files = from.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        return std::all_of(files.begin(), files.end(), [&staging](const QFileInfo& file) {
            return QFile::copy(file.filePath(), staging + QLatin1Char('/') + file.fileName());
        });
    });
}

QString presentList(const QStringList& present) {
    return QString::number(present.size()) + QStringLiteral(" 组：") + present.join(QLatin1Char(','));
}

// Made outside the coroutine: GCC 12 mishandles braced initialisers inside one.
PetAnimator::StateVideo stateVideo(const QString& state, const QString& clip) {
    return PetAnimator::StateVideo{state, clip};
}

Error failure(const GenError& error) {
    return error.toError();
}

}  // namespace

QCoro::Task<Result<void>> generate(HttpClient& http, QString from, QString personaId,
                                   std::optional<PetPack> pack, QSet<QString> skipFrameSets,
                                   CloudI2v cloudI2v, CloudJudge cloudJudge, CloudPose, CloudPoseFrame,
                                   QString, ProgressReceiver onProgress, const SubjectLift& lift,
                                   CancelToken cancel) {
    auto report = [&onProgress](const QString& text, double fraction) {
        if (onProgress) {
            onProgress(text, fraction);
        }
    };

    // A video source: the user's key (an empty one counts) or the cloud renderer. The key is looked up on the
    // keychain's thread, which a locked keyring may hold until its prompt is answered.
    QFuture<std::optional<QString>> lookingUp = DashScopeSettings::dashscopeKeyInBackground();
    const std::optional<QString> key = co_await std::move(lookingUp);
    if (!key && !cloudI2v) {
        co_return failure(GenError::of(GenError::Kind::noKey));
    }

    // The pack the jobs and the judge's style come from, read once.
    if (!pack) {
        pack = PetPackStore::load(personaId);
    }

    // The jobs in job order, less the frame sets done before.
    QList<GeneratedState> jobs = actionStates(personaId, pack);
    std::stable_sort(jobs.begin(), jobs.end(), runsBefore);
    QSet<QString> done = skipFrameSets;
    for (const QString& name : FrameSetInventory::completedFrameSetsOnDisk(personaId)) {
        done.insert(name);
    }
    QList<GeneratedState> pending;
    for (const GeneratedState& job : jobs) {
        if (!done.contains(job.frameSet)) {
            pending << job;
        }
    }
    if (pending.isEmpty()) {
        if (done.isEmpty()) {
            co_return failure(GenError::of(GenError::Kind::noPack));
        }
        report(QStringLiteral("动作已齐全，跳过视频生成…"), 1.0);
        co_return Result<void>();
    }

    // The neutral keyframe, the first and last frame of every clip.
    report(QStringLiteral("正在分析图片、构图…"), 0.0);
    const SubjectLift* segmentation = &lift;
    QFuture<std::optional<QByteArray>> keyframing = QtConcurrent::run(
        [segmentation, from] { return PetImageMaker::neutralFrame(*segmentation, from, kKeyframeCanvas); });
    const std::optional<QByteArray> neutral = co_await keyframing;
    if (!neutral) {
        co_return failure(GenError::of(GenError::Kind::neutralFailed));
    }

    const qsizetype n = pending.size();
    if (done.isEmpty()) {
        report(QStringLiteral("AI 正在逐个生成 ") + QString::number(n) +
                   QStringLiteral(" 组动作（约 2–4 分钟）…"),
               0.05);
    } else {
        report(QStringLiteral("续跑：已有 ") + QString::number(done.size()) +
                   QStringLiteral(" 组动作，还要生成 ") + QString::number(n) + QStringLiteral(" 组…"),
               0.05);
    }

    // The run values every action loop reads. The relay is given one render at a time, DashScope two.
    const qsizetype window = cloudI2v ? 1 : 2;
    auto run = std::make_shared<RunContext>();
    run->personaId = personaId;
    run->key = key;
    run->neutralPng = *neutral;
    run->neutralDataUrl = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(neutral->toBase64());
    run->judgeStyle = judgeStyleOf(pack);
    run->cloudI2v = cloudI2v;
    run->cloudJudge = cloudJudge;
    run->onProgress = onProgress;
    run->http = &http;
    run->cancel = cancel;

    // The render phase: `window` jobs at a time, the next one started as soon as one finishes.
    auto finishes = std::make_shared<Finishes>();
    std::vector<QCoro::Task<>> running;
    qsizetype started = 0;
    for (; started < std::min(window, n); ++started) {
        running.push_back(runJob(run, finishes, pending[started]));
    }
    QList<ActionOutcome> outcomes;
    for (qsizetype i = 1; i <= n; ++i) {
        Finishes::Next next = finishes->next();
        ActionOutcome outcome = co_await next;
        outcomes << std::move(outcome);
        report(QStringLiteral("生成动画 ") + QString::number(i) + QStringLiteral("/") + QString::number(n) +
                   QStringLiteral(" 组…"),
               0.05 + 0.75 * double(i) / double(std::max<qsizetype>(n, 1)));
        if (started < n) {
            running.push_back(runJob(run, finishes, pending[started]));
            ++started;
        }
    }

    // The clips in finishing order.
    QList<PetAnimator::StateVideo> videos;
    for (const ActionOutcome& outcome : outcomes) {
        if (outcome.video) {
            videos << stateVideo(outcome.frameSet, *outcome.video);
        }
    }

    // One more chance for idle, alone, when it has no clip and no frames on disk.
    const auto idleJob = std::find_if(pending.begin(), pending.end(),
                                      [](const GeneratedState& job) { return job.frameSet == kIdle; });
    const bool idleNeeded = idleJob != pending.end();
    const bool idleClipped = std::any_of(videos.begin(), videos.end(),
                                         [](const PetAnimator::StateVideo& v) { return v.state == kIdle; });
    if (idleNeeded && !idleClipped && !run->keyRefusal &&
        !FrameSetInventory::completedFrameSetsOnDisk(personaId).contains(kIdle)) {
        report(QStringLiteral("待机动作失败，正在重试 idle…"), 0.82);
        const std::optional<ResolvedClip> retried = co_await resolveAction(run, *idleJob);
        if (retried) {
            videos << stateVideo(retried->frameSet, retried->clip);
        }
    }

    // One bake of every clip, so one crop box serves every frame set.
    QMap<QString, int> baked;
    const std::optional<QString> petDir = OrvikHome::petDir(personaId);
    if (!videos.isEmpty()) {
        report(QStringLiteral("正在抠图、对齐成精灵帧…"), 0.9);
        if (OrvikHome::ensurePetDir(personaId)) {
            const QString into = *petDir;
            auto problems = std::make_shared<QMap<QString, PetAnimator::BakeProblem>>();
            QFuture<QMap<QString, int>> baking =
                QtConcurrent::run(&PetAnimator::bakeThreads(), [segmentation, videos, into, problems] {
                    return PetAnimator::bake(videos, into, kFramesPerState, kBakeCanvas, *segmentation,
                                             problems.get());
                });
            baked = co_await baking;
            for (auto it = problems->constBegin(); it != problems->constEnd(); ++it) {
                if (it.value() == PetAnimator::BakeProblem::writeFailed) {
                    run->notes << it.key() + QStringLiteral(": 帧写入失败（磁盘可能已满）");
                } else if (it.value() == PetAnimator::BakeProblem::unknownBackdrop) {
                    run->notes << it.key() + QStringLiteral(": 视频背景既不是绿幕也不是黑色，无法抠图");
                }
            }
        }
    }
    // The clips paid for before the key was refused are kept; the run ends with the service's word on the
    // key.
    if (run->keyRefusal) {
        co_return Error(*run->keyRefusal);  // a copy: co_return moves from what it is given
    }
    int written = 0;
    for (const int count : baked) {
        written += count;
    }
    if (written < 1) {
        co_return failure(GenError::submitFailed(run->notes.isEmpty() ? QStringLiteral("全部动作生成失败")
                                                                      : joinedNotes(*run)));
    }

    // Idle filled from another action when it still has no frames.
    if (idleNeeded && baked.value(kIdle) <= 0) {
        const std::optional<QString> substitute = idleSubstitute(baked);
        if (!substitute) {
            co_return failure(GenError::idleMissing(joinedNotes(*run)));
        }
        report(QStringLiteral("待机缺失，用「") + *substitute + QStringLiteral("」动作顶替 idle…"), 0.95);
        const QString dir = *petDir;
        const QString name = *substitute;
        QFuture<void> copying = QtConcurrent::run([dir, name] { copyAsIdle(dir, name); });
        co_await copying;
    }

    // The pet folder against the saved pack.
    const QStringList missing = FrameSetInventory::missingFrameSets(personaId);
    const QStringList present = FrameSetInventory::completedFrameSetsOnDisk(personaId);
    if (missing.isEmpty()) {
        report(QStringLiteral("完成 ✓（") + presentList(present) + QStringLiteral("）"), 1.0);
        co_return Result<void>();
    }
    report(QStringLiteral("部分完成（已有 ") + presentList(present) + QStringLiteral("，还缺 ") +
               QString::number(missing.size()) + QStringLiteral(" 组）…"),
           0.98);
    co_return failure(GenError::partialAnimations(missing, joinedNotes(*run)));
}

}  // namespace orvik::PetGenerator
