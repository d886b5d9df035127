#include <gtest/gtest.h>

#include <QList>

#include "jobs/ImageApprovalGate.h"

using namespace orvik;
using Verdict = ImageApprovalGate::Verdict;

TEST(ImageApprovalGate, FirstAnswerWinsAndReplacedSinkIsDropped) {
    ImageApprovalGate gate;
    gate.resolve(Verdict::approved);  // nobody waits: nothing happens

    QList<Verdict> first, second;
    gate.install([&](Verdict v) { first << v; });
    gate.install([&](Verdict v) { second << v; });
    gate.resolve(Verdict::redraw);
    gate.resolve(Verdict::abandoned);
    EXPECT_TRUE(first.isEmpty());
    EXPECT_EQ(second, QList<Verdict>{Verdict::redraw});
    EXPECT_FALSE(gate.isWaiting());
}

TEST(ImageApprovalGate, CallbackMayWaitAgainFromInsideResolve) {
    ImageApprovalGate gate;
    int calls = 0;
    gate.install([&](Verdict) {
        ++calls;
        gate.install([&](Verdict) { ++calls; });  // the run asks again after a redraw
    });
    gate.resolve(Verdict::redraw);
    EXPECT_TRUE(gate.isWaiting());
    gate.resolve(Verdict::approved);
    EXPECT_EQ(calls, 2);
}
