#include <gtest/gtest.h>

#include <QCoroTask>
#include <QCoroTimer>
#include <QTimer>
#include <coroutine>
#include <memory>
#include <thread>

#include "core/CancelToken.h"
#include "support/Await.h"
#include "support/FakeClock.h"

using namespace orvik;
using namespace std::chrono_literals;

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

TEST(CancelToken, AWatchRunsOnceQueuedAndNeverAfterItIsGone) {
    QObject context;
    CancelToken token;
    int calls = 0;
    const CancelWatch watch = token.watch(&context, [&] { ++calls; });
    int withdrawnCalls = 0;
    std::optional<CancelWatch> withdrawn(token.watch(&context, [&] { ++withdrawnCalls; }));
    token.cancel();
    EXPECT_EQ(calls, 0);  // queued, never inside cancel()
    withdrawn.reset();
    token.cancel();
    test::settle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(withdrawnCalls, 0);

    // Watching a token that is cancelled already reacts at once.
    int late = 0;
    const CancelWatch lateWatch = token.watch(&context, [&] { ++late; });
    test::settle();
    EXPECT_EQ(late, 1);
}

TEST(CancelToken, AWatchMayOutliveEveryCopyOfItsToken) {
    // Withdrawing such a watch releases the token's state last; memcheck sees any use of it afterwards.
    QObject context;
    int calls = 0;
    std::optional<CancelWatch> watch;
    {
        const CancelToken token;
        watch.emplace(token.watch(&context, [&] { ++calls; }));
    }
    watch.reset();
    test::settle();
    EXPECT_EQ(calls, 0);
}

TEST(CancelToken, ACancelFromAnotherThreadRunsTheWatchOnTheContextsThread) {
    QObject context;
    CancelToken token;
    std::thread::id ranOn;
    const CancelWatch watch = token.watch(&context, [&] { ranOn = std::this_thread::get_id(); });
    std::thread([token] { token.cancel(); }).join();
    EXPECT_TRUE(test::spinUntil([&] { return ranOn != std::thread::id(); }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

namespace {

QCoro::Task<bool> sleepFor(std::chrono::milliseconds delay, CancelToken token) {
    co_return co_await cancellableSleep(Clock::shared(), delay, token);
}

// A bare coroutine whose frame the test can free while it is suspended: a dropped QCoro task keeps running
// detached, so only an explicit destroy shows what a sleeper does when its frame goes mid-wait.
struct Frame {
    struct promise_type {
        Frame get_return_object() { return Frame{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
        // A destroyed frame's memory stays mapped until the process ends, so a wrong resume of it shows as a
        // second release instead of a crash.
        static void* operator new(std::size_t size) { return ::operator new(size); }
        static void operator delete(void*) { ++releases(); }
    };
    static int& releases() {
        static int count = 0;
        return count;
    }
    std::coroutine_handle<promise_type> handle;
};

// Counts its own resumption where a test can see it, outside the frame.
Frame countWake(std::chrono::milliseconds delay, CancelToken token, int* wakes) {
    co_await cancellableSleep(Clock::shared(), delay, token);
    ++*wakes;
}

}  // namespace

TEST(CancellableSleep, EndsAtTheDelayOrAtOnceWhenCancelled) {
    test::FakeClock clock;
    CancelToken token;
    test::Pending<bool> full(sleepFor(8s, token));
    clock.advance(7999ms);
    test::settle();
    EXPECT_FALSE(full.done());
    clock.advance(1ms);
    EXPECT_TRUE(full.wait());

    const QDateTime before = clock.now();
    test::Pending<bool> cut(sleepFor(8s, token));
    test::settle();
    EXPECT_FALSE(cut.done());
    token.cancel();
    ASSERT_TRUE(test::spinUntil([&] { return cut.done(); }));
    EXPECT_FALSE(cut.wait());
    EXPECT_EQ(clock.now(), before);

    // Already cancelled: no wait at all.
    test::Pending<bool> none(sleepFor(8s, token));
    ASSERT_TRUE(none.done());
    EXPECT_FALSE(none.wait());
}

TEST(CancellableSleep, ASleeperDroppedMidWaitIsNeverResumed) {
    test::FakeClock clock;
    CancelToken token;
    int wakes = 0;
    const int releasesBefore = Frame::releases();
    Frame sleeper = countWake(8s, token, &wakes);
    test::settle();
    ASSERT_FALSE(sleeper.handle.done());
    EXPECT_EQ(clock.activeTimers(), 1);
    // The delay runs out in the same turn as the frame goes, before any deferred clean-up could run.
    sleeper.handle.destroy();
    clock.advance(10s);
    token.cancel();
    test::settle();
    EXPECT_EQ(wakes, 0);
    EXPECT_EQ(Frame::releases(), releasesBefore + 1);
    // Its timer went with it: nothing is left to fire into the freed frame.
    EXPECT_EQ(clock.activeTimers(), 0);
}
