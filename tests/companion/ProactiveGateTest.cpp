/*
 * Pins down when a proactive line may appear as a bubble, as a notification, as both or not at
 * all. decide returns the two flags, bubble first, and also updates the gate: recent feeds the
 * duplicate check and lastBubbleAt the minimum interval. Each call therefore depends on the ones
 * before it, and the order within a test matters. The current time is an argument, so the tests
 * reach exact boundaries by adding seconds to kNow instead of waiting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "companion/ProactiveGate.h"
#include "core/SettingKeys.h"
#include "support/TempHome.h"

using namespace orvik;

namespace {

// A fixed instant in UTC that the offsets in these tests are measured from, so no result depends
// on the wall clock or the local time zone.
const QDateTime kNow(QDate(2026, 1, 5), QTime(12, 0), Qt::UTC);
const QString kLine = QStringLiteral("任务完成啦");

using D = ProactiveGate::Decision;

}  // namespace

// Every row of the decision table: priority x notify x duplicate x inside the interval, with what gets
// recorded.
TEST(ProactiveGate, DecisionTable) {
    struct Case {
        int priority;
        bool notify;
        bool duplicate;
        bool inside;
        D expected;
        // The two flags differ in a single row, priority 1 with notify inside the interval: a line
        // that was only notified is recorded as a duplicate source but does not restart the bubble
        // interval.
        bool recordsLine;
        bool movesLastBubble;
    };
    // Priority 2 and above ignores both the duplicate check and the interval. Priority 1 falls
    // back to a notification alone when it is inside the interval and notify is set. Priority 0
    // and below follows the same checks but never notifies, whatever notify says.
    const Case cases[] = {
        {2, true, true, true, {true, true}, true, true},
        {2, false, true, true, {true, false}, true, true},
        {5, true, false, false, {true, true}, true, true},
        {1, true, true, false, {false, false}, false, false},
        {1, true, true, true, {false, false}, false, false},
        {1, true, false, true, {false, true}, true, false},
        {1, true, false, false, {true, true}, true, true},
        {1, false, true, false, {false, false}, false, false},
        {1, false, false, true, {false, false}, false, false},
        {1, false, false, false, {true, false}, true, true},
        {0, true, false, false, {true, false}, true, true},
        {0, false, true, false, {false, false}, false, false},
        {-1, true, false, true, {false, false}, false, false},
        {-1, true, false, false, {true, false}, true, true},
    };
    for (const Case& c : cases) {
        ProactiveGate gate;
        if (c.duplicate) {
            // The entry is placed directly because a call to decide would also move lastBubbleAt.
            // At 100 s old it lies within the 180 s window, so it counts as a duplicate and is not
            // pruned, which the size comparison below relies on.
            gate.recent.append({kLine, kNow.addSecs(-100)});
        }
        // With the default interval of 45 s, 10 s ago is inside and 60 s ago is outside.
        const QDateTime last = kNow.addSecs(c.inside ? -10 : -60);
        gate.lastBubbleAt = last;
        const qsizetype before = gate.recent.size();

        const D got = gate.decide(kLine, c.priority, c.notify, kNow);
        const std::string where = "priority " + std::to_string(c.priority) + " notify " +
                                  std::to_string(c.notify) + " dup " + std::to_string(c.duplicate) +
                                  " inside " + std::to_string(c.inside);
        EXPECT_EQ(got, c.expected) << where;
        EXPECT_EQ(gate.recent.size(), before + (c.recordsLine ? 1 : 0)) << where;
        EXPECT_EQ(gate.lastBubbleAt, c.movesLastBubble ? kNow : last) << where;
    }
}

TEST(ProactiveGate, IntervalAndDuplicateWindowBoundaries) {
    ProactiveGate gate;
    ASSERT_EQ(gate.decide("a", 0, false, kNow), (D{true, false}));
    EXPECT_EQ(gate.decide("b", 0, false, kNow.addSecs(44)), D{}) << "44 s is inside the 45 s interval";
    EXPECT_EQ(gate.decide("b", 0, false, kNow.addSecs(45)), (D{true, false})) << "exactly 45 s is outside";

    // "a" was shown at 0: a duplicate at 100 s and still at exactly 180 s; pruned and shown again at 181 s.
    EXPECT_EQ(gate.decide("a", 0, false, kNow.addSecs(100)), D{});
    // The last bubble was "b" at 45 s, so at 100 s and 180 s the interval is long over and only
    // the duplicate rule can refuse. A refusal does not renew the entry for "a"; otherwise 181 s
    // would still be a duplicate.
    EXPECT_EQ(gate.decide("a", 0, false, kNow.addSecs(180)), D{});
    EXPECT_EQ(gate.decide("a", 0, false, kNow.addSecs(181)), (D{true, false}));

    // A clock set back counts as inside the interval.
    EXPECT_EQ(gate.decide("c", 0, false, kNow.addSecs(100)), D{});
}

TEST(ProactiveGate, EmptyLinesAndRepeatsAtHighPriority) {
    ProactiveGate gate;
    EXPECT_EQ(gate.decide("", 0, false, kNow), (D{true, false}));
    EXPECT_TRUE(gate.recent.isEmpty()) << "an empty line never enters the history";
    EXPECT_EQ(gate.lastBubbleAt, kNow);
    EXPECT_EQ(gate.decide("", 0, false, kNow.addSecs(10)), D{})
        << "but it is still held back by the interval";
    EXPECT_EQ(gate.decide("", 0, false, kNow.addSecs(60)), (D{true, false})) << "and is never a duplicate";

    // Both calls come 1 s after the previous bubble and the second also repeats the line, yet
    // priority 2 passes each time. The history then holds just these two entries, as the empty
    // lines left none.
    EXPECT_EQ(gate.decide("x", 2, false, kNow.addSecs(61)), (D{true, false}));
    EXPECT_EQ(gate.decide("x", 2, false, kNow.addSecs(62)), (D{true, false}));
    EXPECT_EQ(gate.recent.size(), 2) << "a priority-2 repeat is recorded again";

    // A priority-1 notification inside the interval is recorded, so its repeat yields nothing at all.
    EXPECT_EQ(gate.decide("y", 1, true, kNow.addSecs(63)), (D{false, true}));
    // The last bubble was "x" at 62 s, so this is still inside the interval. Without the entry
    // made at 63 s, the same notification would go out again.
    EXPECT_EQ(gate.decide("y", 1, true, kNow.addSecs(64)), D{});
}

TEST(ProactiveGate, LimitsFromSettingsWithFloorsAndDefaults) {
    struct Case {
        const char* name;
        QJsonValue interval;  // Undefined: not stored
        QJsonValue window;
        double expectedInterval;
        double expectedWindow;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Numbers are raised to a floor of 5 s for the interval and 30 s for the window. Values of
    // another type are not converted: the text "10" gives the default 45, not 10. NaN ends at the
    // floor, so it never reaches the time comparisons, where it would make every ordering test
    // false.
    const Case cases[] = {
        {"absent", QJsonValue::Undefined, QJsonValue::Undefined, 45, 180},
        {"zero", 0, 0, 5, 30},
        {"two", 2, 2, 5, 30},
        {"honoured", 90, 600, 90, 600},
        {"text", "10", "300", 45, 180},
        {"nan", nan, nan, 5, 30},
        {"bool", true, QJsonValue::Null, 45, 180},
    };
    for (const Case& c : cases) {
        test::TempHome home;
        if (!c.interval.isUndefined())
            home.defaults().set(SettingKeys::proactiveMinInterval.name, c.interval);
        if (!c.window.isUndefined())
            home.defaults().set(SettingKeys::proactiveDedupWindow.name, c.window);
        const ProactiveGate gate = ProactiveGate::fromSettings();
        EXPECT_EQ(gate.minInterval, c.expectedInterval) << c.name;
        EXPECT_EQ(gate.dedupWindow, c.expectedWindow) << c.name;
    }
}

TEST(ProactiveGate, ReloadingLimitsKeepsHistory) {
    test::TempHome home;
    ProactiveGate gate = ProactiveGate::fromSettings();
    ASSERT_TRUE(gate.decide("a", 0, false, kNow).bubble);
    home.defaults().set(SettingKeys::proactiveMinInterval.name, 10);
    // Takes in the new 10 s interval on the existing gate. Under the old 45 s, "b" at 10 s would
    // be refused.
    gate.reloadLimits();
    EXPECT_EQ(gate.lastBubbleAt, kNow);
    EXPECT_EQ(gate.recent.size(), 1);
    EXPECT_TRUE(gate.decide("b", 0, false, kNow.addSecs(10)).bubble);
}
