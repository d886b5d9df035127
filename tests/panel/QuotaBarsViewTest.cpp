#include <gtest/gtest.h>

#include "panel/QuotaBarsView.h"

using namespace orvik;

namespace {

Quota quota(qint64 remaining, std::optional<qint64> limit, std::optional<qint64> used = std::nullopt) {
    Quota q;
    q.conversationsRemaining = remaining;
    q.conversationLimit = limit;
    q.conversationsUsed = used;
    return q;
}

}  // namespace

TEST(QuotaBarsView, ConversationBarTextFillAndColour) {
    struct Case {
        Quota quota;
        const char* text;
        double fillOn100;
        bool full;
    };
    const Case cases[] = {
        {Quota{}, "—", 4, false},      // before the first sync: a 4-point sliver
        {quota(5, 0), "—", 4, false},  // a limit of 0 is no limit
        {quota(5, -3), "—", 4, false},
        {quota(15, 20), "5/20", 25, false},
        {quota(25, 20), "0/20", 4, false},           // more left than the limit: nothing used
        {quota(-3, 20), "23/20", 100, true},         // below zero: coral, the bar clamped full
        {quota(0, 20), "20/20", 100, true},          // exactly full
        {quota(10, 1'000'000), "无限", 100, false},  // never coral, whatever the counts say
        {quota(-10, 1'000'000), "无限", 100, false},
        {quota(0, 999'999), "999999/999999", 100, true},
        {quota(15, 20, 18), "5/20", 90, false},  // text from the remaining count, bar from the used one
    };
    for (const Case& c : cases) {
        const QuotaBarsView::Bar bar = QuotaBarsView::bars(c.quota)[0];
        EXPECT_EQ(bar.label, "对话");
        EXPECT_EQ(bar.valueText(), QString::fromUtf8(c.text)) << c.text;
        EXPECT_DOUBLE_EQ(bar.fillWidth(100), c.fillOn100) << c.text;
        EXPECT_EQ(bar.full, c.full) << c.text;
        EXPECT_TRUE(bar.themeTint);
    }
}

TEST(QuotaBarsView, PetGenerationBarCountsAnAbsentRemainderAsNothingUsed) {
    Quota q;
    q.petGenLimit = 5;
    const QuotaBarsView::Bar bar = QuotaBarsView::bars(q)[1];
    EXPECT_EQ(bar.label, "造宠");
    EXPECT_EQ(bar.valueText(), "0/5");
    EXPECT_DOUBLE_EQ(bar.fillWidth(200), 4);
    EXPECT_FALSE(bar.themeTint);  // amber
    q.petGensRemaining = 2;
    EXPECT_EQ(QuotaBarsView::bars(q)[1].valueText(), "3/5");
}
