/*
 * Pins down the numbers behind the pet's condition: how needs fall over time, when milestones are
 * announced, how experience maps to stages and which mood follows from the needs. Care is stored
 * as a snapshot of the needs with its time, and the current needs are worked out from that
 * snapshot on each request. Counters and dates live in the settings of a TempHome, which the tests
 * also write directly to reach a state without playing through it. Calls that take no time
 * argument rely on the FakeClock.
 */
#include <gtest/gtest.h>

#include "companion/Growth.h"
#include "companion/LocalBrain.h"
#include "companion/PetCare.h"
#include "core/SettingKeys.h"
#include "support/FakeClock.h"
#include "support/TempHome.h"

using namespace orvik;
using namespace std::chrono_literals;

namespace {

void expectNeeds(const Needs& got, const Needs& want, const std::string& where) {
    EXPECT_DOUBLE_EQ(got.belly, want.belly) << where;
    EXPECT_DOUBLE_EQ(got.energy, want.energy) << where;
    EXPECT_DOUBLE_EQ(got.affinity, want.affinity) << where;
    EXPECT_DOUBLE_EQ(got.bond, want.bond) << where;
}

}  // namespace

// Nothing falls during the first 3 minutes. After that belly loses 6, energy 10 and affinity 3 a
// minute, down to a floor of 10: at 10 minutes, 7 of them count, so belly is 70 - 42 = 28, energy
// 80 - 70 = 10 and affinity 60 - 21 = 39.
TEST(PetCare, DecayAfterGraceWithFloor) {
    test::TempHome home;
    test::FakeClock clock;
    const QDateTime cared = clock.now();
    PetCare::rememberNeeds(Needs{70, 80, 60, 42}, cared);

    struct Case {
        const char* name;
        qint64 secondsLater;
        Needs expected;
    };
    const Case cases[] = {
        {"at once", 0, {70, 80, 60, 42}},
        {"3 min grace", 180, {70, 80, 60, 42}},
        {"4 min", 240, {64, 70, 57, 42}},
        {"10 min: energy floors at 10, bond never decays", 600, {28, 10, 39, 42}},
        {"days later everything but bond at 10", 86400 * 3, {10, 10, 10, 42}},
        {"future care time", -600, {70, 80, 60, 42}},
    };
    // decayedNeeds() leaves the snapshot as it is, so each row starts again from 70/80/60/42 and
    // their order does not matter. The last row gets the full values even after the one that is
    // days later.
    for (const Case& c : cases) {
        expectNeeds(PetCare::decayedNeeds(cared.addSecs(c.secondsLater)), c.expected, c.name);
    }
    // A care time in the future, as after the clock was set back, counts as no time passed, not as
    // negative minutes.
    EXPECT_EQ(PetCare::minutesSinceCare(cared.addSecs(-600)), 0);

    // The floor also lifts a stored value below 10, but only once decay happens.
    PetCare::rememberNeeds(Needs{5, 5, 5, 5}, cared);
    expectNeeds(PetCare::decayedNeeds(cared.addSecs(60)), Needs{5, 5, 5, 5}, "in grace");
    expectNeeds(PetCare::decayedNeeds(cared.addSecs(200)), Needs{10, 10, 10, 5}, "decayed");
}

TEST(PetCare, BirthAndSnapshot) {
    test::TempHome home;
    test::FakeClock clock;
    expectNeeds(PetCare::lastCaredNeeds(), PetCare::newbornNeeds(), "nothing stored");
    EXPECT_GT(PetCare::minutesSinceCare(clock.now()), 1e6) << "never cared counts from the distant past";

    PetCare::ensureBorn(clock.now());
    EXPECT_EQ(PetCare::minutesSinceCare(clock.now()), 0);
    expectNeeds(PetCare::decayedNeeds(clock.now()), Needs{80, 80, 80, 0}, "newborn");

    // A later start keeps the first birth.
    PetCare::ensureBorn(clock.now().addSecs(3600));
    // Had the second call moved the birth an hour ahead, this moment would lie before it and give
    // 0, not 1.
    EXPECT_EQ(PetCare::minutesSinceCare(clock.now().addSecs(60)), 1);

    // A snapshot without a time keeps the needs and takes the time.
    test::TempHome other;
    PetCare::rememberNeeds(Needs{1, 2, 3, 4}, clock.now());
    other.defaults().remove(SettingKeys::careLastAt.name);
    PetCare::ensureBorn(clock.now());
    expectNeeds(PetCare::lastCaredNeeds(), Needs{1, 2, 3, 4}, "kept");
    EXPECT_EQ(PetCare::minutesSinceCare(clock.now()), 0);

    // Needs that cannot be decoded are replaced by the newborn values as a whole.
    other.defaults().setData(SettingKeys::careNeedsAtCare.name, R"({"belly":"full"})");
    expectNeeds(PetCare::lastCaredNeeds(), PetCare::newbornNeeds(), "undecodable");
}

TEST(PetCare, MilestonesAnnouncedOnceEach) {
    test::TempHome home;
    test::FakeClock clock;
    PetCare::recordPet();
    EXPECT_EQ(PetCare::consumeMilestoneIfAny(), "第一次互动");
    EXPECT_EQ(PetCare::consumeMilestoneIfAny(), std::nullopt) << "same total again";
    // The time is stored in seconds with a fraction. The fake clock stands still between the tap
    // and this line, so an exact comparison works.
    EXPECT_EQ(home.defaults().number(SettingKeys::careLastAt.name), clock.now().toMSecsSinceEpoch() / 1000.0);

    // The total adds up taps, chats and feedings: 1 tap, 7 chats and 1 feeding make 9. A milestone
    // needs its exact total at the moment of asking, so one that is stepped over is not made up
    // for later.
    for (int i = 0; i < 7; ++i)
        PetCare::recordChat();
    PetCare::recordFeed();  // the feeding reaches 9, nothing to announce
    EXPECT_EQ(PetCare::consumeMilestoneIfAny(), std::nullopt);
    PetCare::recordFeed();  // 10 through a feeding: feeding does not ask, the next tap sees 11
    PetCare::recordPet();
    EXPECT_EQ(PetCare::consumeMilestoneIfAny(), std::nullopt);

    const std::pair<int, const char*> rest[] = {{30, "成了伴宠"}, {100, "老搭档"}};
    for (const auto& [total, text] : rest) {
        // Sets the chat count so that the sum hits the milestone exactly: for 30 it is 26 chats, 2
        // taps and 2 feedings.
        home.defaults().set(SettingKeys::careChatCount.name, total - 4);  // 2 taps and 2 feedings so far
        EXPECT_EQ(PetCare::consumeMilestoneIfAny(), QString::fromUtf8(text));
        EXPECT_EQ(PetCare::consumeMilestoneIfAny(), std::nullopt);
    }
    // Brings the total back to 1, the number that announced the first interaction above.
    home.defaults().set(SettingKeys::careChatCount.name, 0);
    home.defaults().set(SettingKeys::carePetCount.name, 1);
    home.defaults().set(SettingKeys::careFeedCount.name, 0);
    EXPECT_EQ(PetCare::consumeMilestoneIfAny(), std::nullopt) << "a flag, once set, stays set";
}

// The count is stored apart from its day and is worth 0 unless that day is the local date of now,
// so an old count needs no reset at midnight.
TEST(PetCare, DoneTodayOnlyForTodaysDate) {
    test::TempHome home;
    const QDateTime now = QDateTime(QDate(2026, 3, 9), QTime(12, 0));  // local time
    home.defaults().set(SettingKeys::doneCount.name, 4);
    EXPECT_EQ(PetCare::doneToday(now), 0) << "no date";
    home.defaults().set(SettingKeys::doneDate.name, "2026-03-08");
    EXPECT_EQ(PetCare::doneToday(now), 0);
    home.defaults().set(SettingKeys::doneDate.name, "2026-03-09");
    EXPECT_EQ(PetCare::doneToday(now), 4);
}

TEST(Growth, WipeOnceAndFixedSnapshot) {
    test::TempHome home;
    home.defaults().set(SettingKeys::growthXp.name, 350);
    home.defaults().set(SettingKeys::growthStreak.name, 4);
    home.defaults().set(SettingKeys::growthLastActiveDay.name, "2025-01-01");
    EXPECT_EQ(Growth::state(0).stage, 3) << "before the wipe the old experience counts";

    Growth::migrateResetIfNeeded();
    EXPECT_FALSE(home.defaults().contains(SettingKeys::growthXp.name));
    EXPECT_FALSE(home.defaults().contains(SettingKeys::growthLastActiveDay.name));
    // The fields not set here keep their defaults, so the comparison also covers the streak of 4
    // stored above, which must be gone.
    GrowthState fresh;
    fresh.title = "幼年期";
    fresh.xpStageSpan = 100;
    EXPECT_EQ(Growth::state(7), fresh);

    // Experience earned after the wipe has to survive the second call. 1600 is 100 into the last
    // stage, which therefore starts at 1500; with no further stage to reach, its span is 0.
    home.defaults().set(SettingKeys::growthXp.name, 1600);
    Growth::migrateResetIfNeeded();
    const GrowthState top = Growth::state(0);
    EXPECT_EQ(top.stage, 5) << "the wipe runs once only";
    EXPECT_EQ(top.title, "传奇期");
    EXPECT_EQ(top.xpInStage, 100);
    EXPECT_EQ(top.xpStageSpan, 0);
    EXPECT_TRUE(top.atMax);
}

// Needs are listed as belly, energy, affinity, bond. A need of 20 or less sets the mood before
// bond is looked at: low energy wins over the other two, and an affinity of 20 gives lonely
// despite a bond of 90. Otherwise bond decides, with hype from 60, happy from 30 and calm below.
// Values such as 20.01 and 59.99 show on which side each limit falls.
TEST(LocalBrain, MoodFromNeedsAtBoundaries) {
    struct Case {
        Needs needs;
        const char* mood;
    };
    const Case cases[] = {
        {{50, 20, 50, 0}, "sleepy"},        {{10, 20.01, 50, 0}, "hungry"}, {{0, 0, 0, 100}, "sleepy"},
        {{20, 21, 50, 0}, "hungry"},        {{21, 21, 20, 90}, "lonely"},   {{50, 50, 50, 60}, "hype"},
        {{50, 50, 50, 59.99}, "happy"},     {{50, 50, 50, 30}, "happy"},    {{50, 50, 50, 29.99}, "calm"},
        {{20.01, 20.01, 20.01, 0}, "calm"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocalBrain::deriveMood(c.needs), QString::fromUtf8(c.mood))
            << c.needs.belly << "/" << c.needs.energy << "/" << c.needs.affinity << "/" << c.needs.bond;
    }
}
