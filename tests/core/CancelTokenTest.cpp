#include <gtest/gtest.h>

#include <QCoroTask>
#include <QCoroTimer>
#include <QTimer>
#include <memory>

#include "core/CancelToken.h"
#include "support/Await.h"

using namespace orvik;

TEST(CancelToken, CopiesShareTheFlagAndRenewLeavesTheOldRunCancelled) {
    CancelToken owner;
    const CancelToken run = owner;
    EXPECT_FALSE(run.isCancelled());
    EXPECT_EQ(run, owner);
    const CancelToken next = owner.renew();
    EXPECT_NE(run, owner);
    EXPECT_EQ(next, owner);
    EXPECT_TRUE(run.isCancelled());
    EXPECT_FALSE(next.isCancelled());
    EXPECT_FALSE(owner.isCancelled());
    owner.cancel();
    EXPECT_TRUE(next.isCancelled());
}

namespace {

// Suspends once, then reports whether it would still write.
QCoro::Task<bool> writesAfterPause(QObject* owner, CancelToken token) {
    const ResumeCheck check(owner, token);
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1);
    co_await timer;
    co_return !check.stopped();
}

}  // namespace

TEST(ResumeCheck, StopsWhenTheOwnerIsGoneOrTheRunWasCancelled) {
    struct Case {
        bool destroyOwner;
        bool cancel;
        bool writes;
    };
    for (const Case c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
        auto owner = std::make_unique<QObject>();
        CancelToken token;
        test::Pending<bool> pending(writesAfterPause(owner.get(), token));
        if (c.destroyOwner) {
            owner.reset();
        }
        if (c.cancel) {
            token.cancel();
        }
        EXPECT_EQ(pending.wait(), c.writes) << c.destroyOwner << c.cancel;
    }
}
