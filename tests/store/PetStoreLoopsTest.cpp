#include <gtest/gtest.h>

#include "companion/PetCare.h"
#include "core/KeychainSecret.h"
#include "core/SettingKeys.h"
#include "platform/SecretBackend.h"
#include "platform/UserDefaults.h"
#include "store/PetStore.h"
#include "support/Await.h"
#include "support/StoreFixture.h"

using namespace orvik;
using namespace std::chrono_literals;

namespace {

using test::settle;
using test::spinUntil;

// The store's loops in a private world: a hand-driven clock, a loopback cloud, an in-memory keychain.
class StoreLoops : public test::StoreFixture {
protected:
    StoreLoops() { quietDesktop(); }
};

}  // namespace

TEST_F(StoreLoops, TheSyncReadsTheKeychainOffTheMainThread) {
    KeychainSecret::save("acc-1", KeychainItems::authService, KeychainItems::accessTokenAccount);
    store = linkedStore();  // the account session reads the keychain here, as the application object's does
    secrets.watchMainThread(true);
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/sync") == 1 && store->account().connected(); }));
    clock.advance(10s);
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/sync") == 2; }));
    settle();

    EXPECT_EQ(cloud.requests("/api/sync").last().header("authorization"), "Bearer acc-1");
    // The account session read the token once, before the watch: the syncs read nothing more.
    SecretBackend::callThread().waitForDone();
    EXPECT_EQ(secrets.watchedCalls(), 0);
    EXPECT_EQ(secrets.mainThreadCalls(), QStringList());
}

namespace {

// One assistant message of Claude Code at `at` with its token counts.
QByteArray claudeLine(const QDateTime& at, int input, int output) {
    return QStringLiteral(R"({"type":"assistant","timestamp":"%1","message":{"model":"claude-sonnet-4-5",)"
                          R"("usage":{"input_tokens":%2,"output_tokens":%3}}})")
               .arg(at.toString(Qt::ISODateWithMs))
               .arg(input)
               .arg(output)
               .toUtf8() +
           '\n';
}

}  // namespace

TEST_F(StoreLoops, CaptureLoopUploadsEachPassAtTheUsersInterval) {
    home.write(".claude/projects/p/session.jsonl", claudeLine(clock.now().addSecs(-600), 1000, 500));
    SettingKeys::captureUsage.write(true);
    UserDefaults::shared().set(SettingKeys::captureSeconds.name, 30);
    makeStore();
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/signal") == 1 && store->waitingLoops() == 4; }));
    EXPECT_EQ(store->monitor().usage().windowTokens, 1500);
    const QJsonObject signal = cloud.lastBody("/api/signal").value("signals").toArray().first().toObject();
    EXPECT_EQ(signal.value("kind").toString(), "usage");
    EXPECT_EQ(signal.value("provider").toString(), "local");
    EXPECT_EQ(signal.value("usedPct").toInteger(-1), store->monitor().usage().usedPct);

    clock.advance(29900ms);
    settle();
    EXPECT_EQ(cloud.count("/api/signal"), 1);
    clock.advance(100ms);
    EXPECT_TRUE(spinUntil([&] { return cloud.count("/api/signal") == 2; }));
}

// With capture off the loop keeps no timer (an idle program is not woken for it); the switch turned on
// captures at once, and from then on the loop waits out the user's interval on a timer.
TEST_F(StoreLoops, CaptureOffWaitsForTheSwitchWithoutATimer) {
    home.write(".claude/projects/p/session.jsonl", claudeLine(clock.now().addSecs(-600), 1000, 500));
    UserDefaults::shared().set(SettingKeys::captureSeconds.name, 300);
    makeStore();
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/sync") == 1 && store->waitingLoops() == 4; }));
    const int timersWhileOff = clock.activeTimers();
    clock.advance(6s);
    settle();
    EXPECT_EQ(cloud.count("/api/signal"), 0);

    SettingKeys::captureUsage.write(true);
    EXPECT_TRUE(spinUntil([&] { return cloud.count("/api/signal") == 1 && store->waitingLoops() == 4; }));
    EXPECT_EQ(clock.activeTimers(), timersWhileOff + 1);

    // Off again: the pass under way ends, and no further capture comes.
    SettingKeys::captureUsage.write(false);
    clock.advance(300s);
    settle();
    EXPECT_EQ(cloud.count("/api/signal"), 1);
}

TEST_F(StoreLoops, AWakeRunsEveryLoopsNextPassAtOnce) {
    PetCare::rememberNeeds(Needs{80, 80, 80, 0}, clock.now());
    home.write(".claude/projects/p/session.jsonl", claudeLine(clock.now().addSecs(-600), 1000, 500));
    SettingKeys::captureUsage.write(true);
    UserDefaults::shared().set(SettingKeys::captureSeconds.name, 300);
    makeStore();
    int fleetPasses = 0;  // each pass of the fleet loop assigns the fleet
    QObject::connect(&store->monitor(), &MonitorState::fleetChanged, [&] { ++fleetPasses; });
    ASSERT_TRUE(spinUntil([&] {
        return cloud.count("/api/sync") == 1 && cloud.count("/api/signal") == 1 && store->waitingLoops() == 4;
    }));
    const Needs before = store->companion().needs();

    // An hour asleep: the wall clock moved on, the waits (which count only time awake) did not.
    clock.setNow(clock.now().addSecs(3600));
    store->wakeLoops();
    EXPECT_TRUE(spinUntil([&] {
        return cloud.count("/api/sync") == 2 && cloud.count("/api/signal") == 2 && store->waitingLoops() == 4;
    }));
    EXPECT_LT(store->companion().needs().energy, before.energy);
    EXPECT_EQ(fleetPasses, 1);

    // Then each loop waits its full interval again.
    clock.advance(9900ms);
    settle();
    EXPECT_EQ(cloud.count("/api/sync"), 2);
    clock.advance(100ms);
    EXPECT_TRUE(spinUntil([&] { return cloud.count("/api/sync") == 3; }));
    EXPECT_EQ(cloud.count("/api/signal"), 2);
}

// A sync while a chat turn runs: a success leaves the health the turn set, a failure says the server is
// offline even then.
TEST_F(StoreLoops, ASyncDuringAChatTurnKeepsTheTurnsHealthUnlessItFails) {
    makeSyncedStore();
    ChatState& chat = store->chat();
    chat.setThinking(true);
    chat.setChatHealth(ChatHealth::sending);
    test::await(store->load(true));
    EXPECT_EQ(cloud.count("/api/sync"), 2);
    EXPECT_TRUE(store->account().connected());
    EXPECT_EQ(chat.chatHealth(), ChatHealth::sending);

    cloud.refuseNext("/api/sync", 500);
    test::await(store->load(true));
    EXPECT_FALSE(store->account().connected());
    EXPECT_EQ(chat.chatHealth(), ChatHealth::serverOffline);
}

// Only the first sync that succeeds refreshes the pet's mood; the later ones leave it alone.
TEST_F(StoreLoops, OnlyTheFirstSuccessfulSyncRefreshesTheMood) {
    cloud.refuseNext("/api/sync", 500);
    store = linkedStore();
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/sync") == 1 && store->waitingLoops() == 4; }));
    EXPECT_FALSE(store->account().bootstrapped());
    recordingPet.mood = "marker";  // what no refresh would set
    test::await(store->load(true));
    EXPECT_TRUE(store->account().bootstrapped());
    EXPECT_NE(recordingPet.mood, "marker") << "the first success refreshed the mood";

    for (int sync = 0; sync < 2; ++sync) {
        recordingPet.mood = "marker";
        test::await(store->load(true));
        EXPECT_EQ(recordingPet.mood, "marker") << "a later success, " << sync;
    }
}

// A decay pass whose needs equal the current ones (care was taken under three minutes ago) tells nobody:
// no needs change is announced, and the mood is not refreshed.
TEST_F(StoreLoops, AnEqualDecayPassNotifiesNobody) {
    PetCare::rememberNeeds(Needs{80, 80, 80, 0}, clock.now());
    makeStore();
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/sync") == 1 && store->waitingLoops() == 4; }));
    const Needs before = store->companion().needs();
    int announced = 0;
    QObject::connect(&store->companion(), &CompanionState::needsChanged, [&] { ++announced; });
    recordingPet.mood = "marker";
    const int loadsBefore = cloud.count("/api/sync");
    clock.advance(60s);  // the needs loop's next pass, one minute after care
    ASSERT_TRUE(
        spinUntil([&] { return cloud.count("/api/sync") > loadsBefore && store->waitingLoops() == 4; }));
    settle();
    const Needs after = store->companion().needs();
    EXPECT_EQ(QList<double>({after.belly, after.energy, after.affinity, after.bond}),
              QList<double>({before.belly, before.energy, before.affinity, before.bond}));
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(recordingPet.mood, "marker");
}

// The capture interval as stored: absent, 0 or negative waits 60 s; 1 waits 1 s.
TEST_F(StoreLoops, ACaptureIntervalOfNothingOrLessWaitsAMinute) {
    const struct {
        const char* name;
        QJsonValue stored;  // undefined: absent
        std::chrono::milliseconds interval;
    } rows[] = {
        {"absent", QJsonValue(QJsonValue::Undefined), 60s},
        {"0", 0, 60s},
        {"negative", -5, 60s},
        {"1", 1, 1s},
    };
    home.write(".claude/projects/p/session.jsonl", claudeLine(clock.now().addSecs(-600), 1000, 500));
    SettingKeys::captureUsage.write(true);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.stored.isUndefined()) {
            (void)UserDefaults::shared().remove(SettingKeys::captureSeconds.name);
        } else {
            UserDefaults::shared().set(SettingKeys::captureSeconds.name, row.stored);
        }
        const int before = cloud.count("/api/signal");
        makeStore();
        ASSERT_TRUE(spinUntil(
            [&] { return cloud.count("/api/signal") == before + 1 && store->waitingLoops() == 4; }));
        clock.advance(row.interval - 100ms);
        // Every loop that ran a pass meanwhile is waiting again: a capture would have uploaded by now.
        ASSERT_TRUE(spinUntil([&] { return store->waitingLoops() == 4; }));
        EXPECT_EQ(cloud.count("/api/signal"), before + 1);
        clock.advance(100ms);
        EXPECT_TRUE(spinUntil([&] { return cloud.count("/api/signal") == before + 2; }));
        store.reset();
        settle();
    }
}
