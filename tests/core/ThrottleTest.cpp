#include "core/Throttle.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>

#include "support/FakeClock.h"

using namespace orvik;
using namespace std::chrono_literals;

// A lone request runs at once; requests within the window leave only the newest, run when the window ends;
// a window that ends with nothing waiting closes, so the next request runs at once again.
TEST(Throttle, RunsAtOnceThenTheNewestOncePerWindow) {
    test::FakeClock clock;
    QObject owner;
    Throttle throttle(250ms, &owner);
    QStringList ran;
    const auto work = [&ran](const char* name) { return [&ran, name] { ran << name; }; };

    throttle.request(work("a"));
    EXPECT_EQ(ran, QStringList{"a"});
    throttle.request(work("b"));
    throttle.request(work("c"));
    EXPECT_TRUE(throttle.waiting());
    clock.advance(249ms);
    EXPECT_EQ(ran, QStringList{"a"});
    clock.advance(1ms);
    EXPECT_EQ(ran, (QStringList{"a", "c"}));
    clock.advance(250ms);  // nothing waited: the window closes
    EXPECT_EQ(clock.activeTimers(), 0);
    throttle.request(work("d"));
    EXPECT_EQ(ran, (QStringList{"a", "c", "d"}));

    // runNow goes ahead of the window and takes the place of what waited.
    throttle.request(work("e"));
    throttle.runNow(work("f"));
    clock.advance(1s);
    EXPECT_EQ(ran, (QStringList{"a", "c", "d", "f"}));
}

TEST(Throttle, NothingRunsOnceTheOwnerIsGone) {
    test::FakeClock clock;
    auto owner = std::make_unique<QObject>();
    Throttle throttle(250ms, owner.get());
    int runs = 0;
    throttle.request([&runs] { ++runs; });
    throttle.request([&runs] { ++runs; });
    owner.reset();
    clock.advance(1s);
    EXPECT_EQ(runs, 1);
}
