#include <gtest/gtest.h>

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <memory>

#include "core/LoopWaits.h"
#include "support/FakeClock.h"

using namespace orvik;
using namespace std::chrono_literals;

namespace {

// An endless loop as the store runs them: a pass, then a wait.
QCoro::Task<> loop(LoopWaits& waits, std::chrono::milliseconds every, QString name, QStringList& passes) {
    for (int pass = 1;; ++pass) {
        passes << name + QString::number(pass);
        co_await waits.wait(every);
    }
}

}  // namespace

TEST(LoopWaits, EachWaitLastsItsDelayUntilAllAreEnded) {
    test::FakeClock clock;
    QObject owner;
    LoopWaits waits(&owner);
    QStringList passes;
    loop(waits, 10s, "sync", passes);
    loop(waits, 60s, "needs", passes);
    EXPECT_EQ(passes, (QStringList{"sync1", "needs1"}));
    EXPECT_EQ(waits.pending(), 2);

    clock.advance(9999ms);
    EXPECT_EQ(passes.size(), 2);
    clock.advance(1ms);
    EXPECT_EQ(passes.last(), "sync2");

    // A wake: both loops run their next pass now, in the order they began waiting, and then wait in full.
    clock.advance(3s);
    waits.endAll();
    EXPECT_EQ(passes, (QStringList{"sync1", "needs1", "sync2", "needs2", "sync3"}));
    EXPECT_EQ(waits.pending(), 2);
    clock.advance(9999ms);
    EXPECT_EQ(passes.size(), 5);
    clock.advance(1ms);
    EXPECT_EQ(passes.last(), "sync4");
    clock.advance(50s);  // the needs loop's full minute since the wake
    EXPECT_EQ(passes.count("needs3"), 1);
    EXPECT_EQ(clock.activeTimers(), 2);
}

TEST(LoopWaits, WaitsOfAnOwnerThatIsGoneNeverResume) {
    test::FakeClock clock;
    auto owner = std::make_unique<QObject>();
    LoopWaits waits(owner.get());
    QStringList passes;
    loop(waits, 10s, "sync", passes);
    owner.reset();
    clock.advance(20s);
    waits.endAll();
    EXPECT_EQ(passes, QStringList{"sync1"});
}
