#include "jobs/PetMaker.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <coroutine>

#include "cloud/OrvikAPI.h"
#include "companion/Personas.h"
#include "core/Graphemes.h"
#include "jobs/CloudVoicePick.h"
#include "jobs/CreationJob.h"
#include "jobs/FillJob.h"
#include "jobs/JobErrors.h"
#include "jobs/JobRecords.h"
#include "jobs/PetMakerHost.h"
#include "platform/BuildInfo.h"
#include "platform/HttpClients.h"

namespace orvik {

namespace {

using Verdict = ImageApprovalGate::Verdict;

// Job events carry at most this many characters of their message.
constexpr qsizetype kEventMessageLimit = 500;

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

}  // namespace

PetMaker::PetMaker(PetMakerLinks links, QObject* parent)
    : QObject(parent),
      host_(links.host),
      auth_(links.auth),
      cloudConfig_(links.cloudConfig),
      api_(links.api),
      http_(links.http),
      cloudBridge_(links.http) {}

PetMaker::~PetMaker() {
    token_.cancel();
}

CancelToken PetMaker::renewToken() {
    return token_.renew();
}

void PetMaker::startCreation(CreationRequest request) {
    const CancelToken token = renewToken();
    host_.setGenError(std::nullopt);
    host_.setGenCompletedSets({});
    host_.setGenOutcome(std::nullopt);
    host_.setGenProgress(QStringLiteral("准备中…"));
    host_.setGenFraction(0.03);
    task_ = CreationJob::run(std::make_unique<CreationJob>(*this, token, std::move(request)));
}

void PetMaker::startFill(const QString& personaId) {
    // A refused start leaves a running job alone: only the error line tells why.
    if (const std::optional<QString> refusal = FillJob::refusal(personaId)) {
        host_.setGenError(*refusal);
        return;
    }
    const CancelToken token = renewToken();
    task_ = FillJob::run(std::make_unique<FillJob>(*this, token, personaId));
}

QCoro::Task<Result<RelayStyles>> PetMaker::styleSuggestions(QString imageDataUrl, QString hint) {
    const ResumeCheck check(this);
    co_await syncCloudBridge();
    if (check.stopped()) {
        co_return JobErrors::cancelled();
    }
    co_return co_await cloudBridge_.styles(imageDataUrl, hint);
}

QCoro::Task<> PetMaker::syncCloudBridge() {
    // The relay client asks the client's token source for the sign-in per request: nothing to read here.
    cloudBridge_.syncFrom(api_);
    co_return;
}

QCoro::Task<ImageApprovalGate::Verdict> PetMaker::waitForImageApproval(CancelToken token) {
    VerdictAwaiter wait(approvalGate_, this, std::move(token));
    const Verdict verdict = co_await wait;
    co_return verdict;
}

void PetMaker::reportJobEvent(const QString& stage, const QString& personaId,
                              const std::optional<QString>& fingerprint, const std::optional<QString>& code,
                              const std::optional<QString>& message) {
    // The frame sets as the disk holds them now, not when the event goes out.
    QJsonObject body{
        {"personaId", personaId},
        {"stage", stage},
        {"completedFrameSets",
         QJsonArray::fromStringList(FrameSetInventory::completedFrameSetsOnDisk(personaId))},
        {"missingFrameSets", QJsonArray::fromStringList(FrameSetInventory::missingFrameSets(personaId))},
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
    // A maker released before the next turn sends nothing; the answer and every failure are dropped.
    QMetaObject::invokeMethod(
        this, [this, body] { (void)api_.post(QStringLiteral("/api/pet/job-event"), body, false); },
        Qt::QueuedConnection);
}

std::optional<OrvikPersona> PetMaker::commitCustomPersona(const OrvikPersona& persona) {
    std::optional<OrvikPersona> stored =
        Personas::commitCustom(persona, CloudVoicePick::handler(cloudBridge_));
    if (stored) {
        host_.adoptCommittedPet(*stored);
    }
    return stored;
}

}  // namespace orvik
