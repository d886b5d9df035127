#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPointer>
#include <QString>
#include <optional>

#include "core/CancelToken.h"
#include "core/LaterTurn.h"
#include "core/Result.h"
#include "jobs/JobErrors.h"
#include "jobs/PetMaker.h"

namespace orvik {

class PetMakerHost;

// What the creation and fill jobs share: the run's token and a weak hold on the maker, the one way a stage
// resumes after a suspension, and the opening stage (sign-in, access, own key or relay, signed-in relay
// client). A job lives in the frame of its task and runs on the main thread; every stage returns a Result,
// and a cancellation (the run was replaced, or the maker went away) ends it through its failure path.
class PetJob {
public:
    virtual ~PetJob() = default;
    PetJob(const PetJob&) = delete;
    PetJob& operator=(const PetJob&) = delete;

protected:
    PetJob(PetMaker& maker, CancelToken token);

    // What ends a run when a step it awaited comes back: a replaced run's cancellation as well, or only the
    // maker's going away (the step's work is kept for a resume, the next stage then ends the run).
    enum class Stop { onCancel, whenMakerGone };

    // Awaits a step and gives its result, or the cancellation once the run must stop (see Stop). Afterwards
    // the maker and its host may be used until the next suspension.
    template <typename T>
    QCoro::Task<Result<T>> resume(QCoro::Task<Result<T>> step, Stop stop = Stop::onCancel) {
        const ResumeCheck check = checkFor(stop);
        Result<T> out = co_await std::move(step);
        if (check.stopped()) {
            co_return JobErrors::cancelled();
        }
        co_return out;
    }
    template <typename T>
    QCoro::Task<Result<T>> resume(QCoro::Task<T> step, Stop stop = Stop::onCancel) {
        const ResumeCheck check = checkFor(stop);
        T out = co_await std::move(step);
        if (check.stopped()) {
            co_return JobErrors::cancelled();
        }
        co_return out;
    }
    // Work off the main thread always comes back on a later turn, even when it was done before the await:
    // a start then returns before any of its run's effects, however fast the worker was.
    template <typename T>
    QCoro::Task<Result<T>> resume(QFuture<T> work, Stop stop = Stop::onCancel) {
        const ResumeCheck check = checkFor(stop);
        T out = co_await std::move(work);
        co_await LaterTurn{};
        if (check.stopped()) {
            co_return JobErrors::cancelled();
        }
        co_return out;
    }
    QCoro::Task<Result<void>> resume(QCoro::Task<> step, Stop stop = Stop::onCancel);

    // Whether the run may go on writing the fields: its maker lives and no newer run replaced it.
    bool current() const { return maker_ && !token_.isCancelled(); }
    bool alive() const { return !maker_.isNull(); }
    // Only while the maker lives (after a resume, or when current()).
    PetMaker& maker() { return *maker_; }
    // The weak hold itself, for what may outlive the run (the generator's progress reports).
    QPointer<PetMaker> weakMaker() const { return maker_; }
    PetMakerHost& host();

    // The texts and steps in which the two jobs' openings differ.
    struct OpeningRules {
        QString signedOut;
        double connectingFraction = 0;
        // When set, a refresh that leaves nobody signed in stops the run with this text.
        std::optional<QString> sessionLost;
        // Neither access nor an own key.
        QString notGranted;
        // When set, access without a usable relay and without an own key stops the run with this text.
        std::optional<QString> unavailable;
        // The cloud client syncs before the relay work, showing "正在同步…".
        bool syncInCloudMode = false;
    };
    enum class Next { goOn, stop };
    // Checks the sign-in, refreshes the access, picks the relay or the own key (useCloud_, ownKey_) and lets
    // the cloud client and the relay client follow the stored sign-in. A stop has called stopBeforeWork.
    QCoro::Task<Result<Next>> open(OpeningRules rules);
    // Which check of the opening stopped the run.
    enum class StopAt { signedOut, sessionLost, access };
    // The run ends at an account or mode check of the opening, with the text for the user.
    virtual void stopBeforeWork(const QString& error, StopAt at) = 0;

    CancelToken token_;
    bool useCloud_ = false;
    std::optional<QString> ownKey_;

private:
    ResumeCheck checkFor(Stop stop) const;
    QCoro::Task<Result<void>> followSignIn(bool sync);

    QPointer<PetMaker> maker_;
};

}  // namespace orvik
