/*
 * Steps a fake clock by hand and checks that timers fire in due order and stop with their handle
 * or context.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>
#include <memory>

#include "platform/Clock.h"
#include "support/FakeClock.h"

using namespace orvik;
using namespace std::chrono_literals;

TEST(FakeClock, TimersFireInOrderAndStopWithHandleOrContext) {
    test::FakeClock clock;
    QStringList fired;
    auto repeat = Clock::shared().start(10s, true, nullptr,
                                        [&] { fired << "r" + QString::number(clock.nowMs() / 1000 % 100); });
    auto context = std::make_unique<QObject>();
    Clock::shared().singleShot(15s, context.get(), [&] { fired << "once"; });
    Clock::shared().singleShot(25s, context.get(), [&] { fired << "never"; });
    clock.advance(20s);
    context.reset();
    clock.advance(10s);
    repeat.reset();
    clock.advance(30s);
    // The repeat fires at 10, 20 and 30 s and the one-shot at 15 s, hence second; the 25 s timer
    // lost its context at 20 s.
    EXPECT_EQ(fired.size(), 4);
    EXPECT_EQ(fired.at(1), "once");
    EXPECT_FALSE(fired.contains("never"));
    EXPECT_EQ(clock.activeTimers(), 0);
}
