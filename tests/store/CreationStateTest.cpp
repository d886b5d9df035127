#include <gtest/gtest.h>

#include "ObservedFields.h"
#include "store/CreationState.h"
#include "support/Await.h"

using namespace orvik;

TEST(CreationState, StartsIdleAndEveryWriteNotifies) {
    CreationState state;
    EXPECT_FALSE(state.previewStyled().has_value());
    EXPECT_FALSE(state.awaitingImageApproval());
    EXPECT_FALSE(state.genOutcome().has_value());
    EXPECT_DOUBLE_EQ(state.genFraction(), 0);
    state.setGenOutcome(GenOutcome{GenOutcome::Kind::failed, "没做成", true});
    state.setGenProgress(QString("第 2 步"));
    EXPECT_EQ(test::expectEveryWriteNotifies(state), 7);
    EXPECT_EQ(state.genOutcome()->message, "没做成");
}

TEST(CreationState, ANewCreationCancelsTheOneBefore) {
    CreationState state;
    const CancelToken first = state.startGeneration();
    EXPECT_FALSE(first.isCancelled());
    const CancelToken second = state.startGeneration();
    EXPECT_TRUE(first.isCancelled());
    EXPECT_FALSE(second.isCancelled());
    EXPECT_FALSE(state.generationToken().isCancelled());
}

TEST(CreationState, ANewCreationWakesTheRunWaitingForTheVerdictAfterItReturns) {
    using Verdict = ImageApprovalGate::Verdict;
    CreationState state;
    const CancelToken first = state.startGeneration();
    QList<Verdict> heard;
    state.approvalGate().install([&](Verdict v) {
        EXPECT_TRUE(first.isCancelled());
        heard << v;
    });
    state.startGeneration();
    EXPECT_TRUE(heard.isEmpty()) << "the older run hears nothing before the new job has started";
    test::settle();
    EXPECT_EQ(heard, QList<Verdict>{Verdict::abandoned});
    EXPECT_FALSE(state.approvalGate().isWaiting());

    // A newer run asking before the wake arrives keeps its question.
    QList<Verdict> newer;
    state.approvalGate().install([&](Verdict v) { heard << v; });
    state.startGeneration();
    state.approvalGate().install([&](Verdict v) { newer << v; });
    test::settle();
    EXPECT_EQ(heard, (QList<Verdict>{Verdict::abandoned, Verdict::abandoned}));
    EXPECT_TRUE(newer.isEmpty());
    EXPECT_TRUE(state.approvalGate().isWaiting());
}
