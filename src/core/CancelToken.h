#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>

namespace orvik {

// The "stop" flag of one run of a job that a newer run can replace. Copies share the flag, so the job keeps a
// copy and its owner cancels the run by cancelling its own copy; a new run takes a fresh token. Cancelling is
// safe from any thread; the flag never goes back.
class CancelToken {
public:
    CancelToken() : flag_(std::make_shared<std::atomic_bool>(false)) {}

    void cancel() const { flag_->store(true); }
    bool isCancelled() const { return flag_->load(); }
    // Cancels this run and hands out the token of the next one.
    CancelToken renew() {
        cancel();
        return *this = CancelToken();
    }
    // Equal tokens belong to the same run (they are copies of one another).
    bool operator==(const CancelToken& other) const { return flag_ == other.flag_; }

private:
    std::shared_ptr<std::atomic_bool> flag_;
};

// The one check a main-thread coroutine makes after every suspension before it writes shared state: stop when
// its owner was destroyed meanwhile or its run was cancelled. Taken at the start of the coroutine.
class ResumeCheck {
public:
    explicit ResumeCheck(const QObject* owner, CancelToken token = CancelToken())
        : owner_(owner), token_(std::move(token)) {}

    bool stopped() const { return owner_.isNull() || token_.isCancelled(); }

private:
    QPointer<const QObject> owner_;
    CancelToken token_;
};

}  // namespace orvik
