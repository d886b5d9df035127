/*
 * Runs the opening that the jobs share and the guarded wait that each of its steps goes through.
 * The opening checks the sign-in, refreshes token and access, reads the own key, chooses between
 * relay and key, then brings the relay client up to date. Each wait passes through resume, which
 * turns a replaced run or a vanished maker into a cancellation error before any field is touched
 * again. A failed account check is no error: it calls stopBeforeWork and returns Next::stop as a
 * value.
 */
#include "jobs/PetJob.h"

#include "cloud/AuthSession.h"
#include "cloud/CloudConfig.h"
#include "cloud/OrvikAPI.h"
#include "core/DashScopeSettings.h"
#include "jobs/PetMakerHost.h"

namespace orvik {

PetJob::PetJob(PetMaker& maker, CancelToken token) : token_(std::move(token)), maker_(&maker) {}

PetMakerHost& PetJob::host() {
    return maker_->host();
}

// With whenMakerGone the token stays out of the check, so a step that finishes after a
// cancellation still hands over its result.
ResumeCheck PetJob::checkFor(Stop stop) const {
    return stop == Stop::onCancel ? ResumeCheck(maker_.data(), token_) : ResumeCheck(maker_.data());
}

QCoro::Task<Result<void>> PetJob::resume(QCoro::Task<> step, Stop stop) {
    const ResumeCheck check = checkFor(stop);
    co_await std::move(step);
    if (check.stopped()) {
        co_return JobErrors::cancelled();
    }
    co_return Result<void>();
}

QCoro::Task<Result<PetJob::Next>> PetJob::open(OpeningRules rules) {
    if (!current()) {
        co_return JobErrors::cancelled();
    }
    AuthSession& auth = maker().auth();
    if (!auth.isLoggedIn()) {
        stopBeforeWork(rules.signedOut, StopAt::signedOut);
        co_return Next::stop;
    }
    host().setGenProgress(QStringLiteral("正在连接账号…"));
    host().setGenFraction(rules.connectingFraction);
    // Whether a token came of it is read from the session afterwards.
    QCoro::Task<bool> refreshing = auth.ensureFreshAccessToken(false);
    if (const Result<bool> refreshed = co_await resume(std::move(refreshing)); !refreshed) {
        co_return refreshed.error();
    }
    // Without a sessionLost text a lost session passes here, and the access check below decides,
    // where an own key is enough to go on.
    if (rules.sessionLost && !maker().auth().isLoggedIn()) {
        stopBeforeWork(*rules.sessionLost, StopAt::sessionLost);
        co_return Next::stop;
    }
    QCoro::Task<> rereading = host().refreshAccessStatus();
    if (const Result<void> reread = co_await resume(std::move(rereading)); !reread) {
        co_return reread.error();
    }

    QFuture<std::optional<QString>> readingKey = DashScopeSettings::dashscopeKeyInBackground();
    const Result<std::optional<QString>> key = co_await resume(std::move(readingKey));
    if (!key) {
        co_return key.error();
    }
    ownKey_ = *key;
    // Read only now because the refreshes above may have changed it; either source is enough.
    const bool access = maker().auth().hasProductAccess() || host().creationGranted();
    const auto& config = maker().cloudConfig().current();
    // The relay needs access, a loaded config and its cloudImageGen flag together. With access but
    // the flag off, the run depends on ownKey_; if that is empty too, it stops only when
    // rules.unavailable is set.
    useCloud_ = access && config && config->cloudImageGen;
    if (!access && !ownKey_) {
        stopBeforeWork(rules.notGranted, StopAt::access);
        co_return Next::stop;
    }
    if (!useCloud_ && !ownKey_ && rules.unavailable) {
        stopBeforeWork(*rules.unavailable, StopAt::access);
        co_return Next::stop;
    }
    const Result<void> followed = co_await followSignIn(rules.syncInCloudMode);
    if (!followed) {
        co_return followed.error();
    }
    co_return Next::goOn;
}

QCoro::Task<Result<void>> PetJob::followSignIn(bool sync) {
    // The cloud client and the relay client ask the account session for the sign-in per request.
    if (useCloud_) {
        if (sync) {
            host().setGenProgress(QStringLiteral("正在同步…"));
            host().setGenFraction(0.06);
            // A newer job owns the progress once this one is replaced: it leaves quietly instead of telling
            // its user about this sync.
            QCoro::Task<Result<SyncResp>> syncing = maker().api().sync();
            const Result<SyncResp> synced = co_await resume(std::move(syncing));
            if (!current()) {
                co_return JobErrors::cancelled();
            }
            // A cancellation has already returned above, so a failure here is the sync's own: it
            // changes the text and moves the bar from 0.06 to 0.07, and the run goes on.
            if (!synced) {
                host().setGenProgress(QStringLiteral("同步不稳，继续尝试生成…"));
                host().setGenFraction(0.07);
            }
        }
    }
    // Done in both modes, also when the own key is used.
    QCoro::Task<> bridging = maker().syncCloudBridge();
    co_return co_await resume(std::move(bridging));
}

}  // namespace orvik
