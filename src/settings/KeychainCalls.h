#pragma once

#include <QFuture>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>
#include <type_traits>
#include <utility>

#include "platform/SecretBackend.h"

namespace orvik {

// The keychain calls of one settings view. Each runs on the keychain's own thread, where a locked keyring may
// hold it until its unlock prompt is answered; its answer comes back on the view's thread, together with
// whether a later call overtook it meanwhile (then the answer is stale). Held by the view it answers to.
class KeychainCalls {
public:
    explicit KeychainCalls(QObject* view) : view_(view) {}
    KeychainCalls(const KeychainCalls&) = delete;
    KeychainCalls& operator=(const KeychainCalls&) = delete;

    // A call has not answered yet.
    bool pending() const { return pending_ > 0; }

    // Runs `work` on the keychain's thread, then `take(answer, overtaken)` on the view's thread; nothing once
    // the view is gone.
    template <class Work, class Take>
    void run(Work work, Take take) {
        using Answer = std::invoke_result_t<Work>;
        ++pending_;
        const int call = ++latest_;
        QtConcurrent::run(&SecretBackend::callThread(), std::move(work))
            .then(view_, [this, call, take = std::move(take)](const Answer& answer) {
                --pending_;
                take(answer, call != latest_);
            });
    }

    // As run(), with `take(answer)` called only for an answer that no later call overtook.
    template <class Work, class Take>
    void runLatest(Work work, Take take) {
        using Answer = std::invoke_result_t<Work>;
        run(std::move(work), [take = std::move(take)](const Answer& answer, bool overtaken) {
            if (!overtaken) {
                take(answer);
            }
        });
    }

private:
    QObject* view_;
    int pending_ = 0;
    int latest_ = 0;
};

}  // namespace orvik
