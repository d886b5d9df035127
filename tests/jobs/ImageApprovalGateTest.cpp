/*
 * Pins down how the gate hands one verdict to one waiting callback. Installing fills a single
 * slot, and a verdict empties it before the callback runs, so a callback may install again.
 * Numbered waiters let a late answer be told apart from one meant for the current callback.
 */
#include <gtest/gtest.h>

#include <QList>

#include "jobs/ImageApprovalGate.h"

using namespace orvik;
using Verdict = ImageApprovalGate::Verdict;

TEST(ImageApprovalGate, FirstAnswerWinsAndAReplacedSinkHearsAbandoned) {
    ImageApprovalGate gate;
    gate.resolve(Verdict::approved);  // nobody waits: nothing happens

    QList<Verdict> first, second;
    gate.install([&](Verdict v) {
        first << v;
        // The check runs inside the second install call, which is where the replaced callback
        // hears abandoned.
        EXPECT_TRUE(gate.isWaiting()) << "the newer callback holds the slot before the older one hears";
    });
    gate.install([&](Verdict v) { second << v; });
    EXPECT_EQ(first, QList<Verdict>{Verdict::abandoned});
    gate.resolve(Verdict::redraw);
    gate.resolve(Verdict::abandoned);
    EXPECT_EQ(first, QList<Verdict>{Verdict::abandoned});
    EXPECT_EQ(second, QList<Verdict>{Verdict::redraw});
    EXPECT_FALSE(gate.isWaiting());
}

TEST(ImageApprovalGate, CallbackMayWaitAgainFromInsideResolve) {
    ImageApprovalGate gate;
    int calls = 0;
    gate.install([&](Verdict) {
        ++calls;
        // If the slot were still occupied here, this install would send abandoned to the callback
        // that is running.
        gate.install([&](Verdict) { ++calls; });  // the run asks again after a redraw
    });
    gate.resolve(Verdict::redraw);
    EXPECT_TRUE(gate.isWaiting());
    gate.resolve(Verdict::approved);
    EXPECT_EQ(calls, 2);
}

TEST(ImageApprovalGate, AnAnswerForAWaiterReachesOnlyThatWaiter) {
    ImageApprovalGate gate;
    EXPECT_EQ(gate.waiter(), 0u);
    QList<Verdict> first, second;
    gate.install([&](Verdict v) { first << v; });
    const quint64 firstWaiter = gate.waiter();
    gate.resolveWaiter(firstWaiter, Verdict::abandoned);
    EXPECT_EQ(first, QList<Verdict>{Verdict::abandoned});
    EXPECT_EQ(gate.waiter(), 0u);

    gate.install([&](Verdict v) { second << v; });
    EXPECT_NE(gate.waiter(), firstWaiter);
    gate.resolveWaiter(firstWaiter, Verdict::abandoned);  // late: the first run has gone
    // Zero is what waiter() reports for an empty slot, so it must not match the waiting callback.
    gate.resolveWaiter(0, Verdict::abandoned);
    EXPECT_TRUE(second.isEmpty());
    gate.resolveWaiter(gate.waiter(), Verdict::approved);
    EXPECT_EQ(second, QList<Verdict>{Verdict::approved});
}
