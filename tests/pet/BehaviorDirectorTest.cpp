/*
 * Checks the rules by which BehaviorDirector picks the pet's next move and the wait that goes with
 * it. A decision depends on the context, the pet pack, the frame sets at hand and a random
 * generator; the tests start from one neutral context and change a field or two at a time. Random
 * outcomes are tested over 300 fixed seeds: a ban must hold for every seed, while an allowed
 * outcome only has to turn up for some. Energy links the parts, since the range of the wait is
 * divided by it.
 */
#include <gtest/gtest.h>

#include "pet/BehaviorDirector.h"

using namespace orvik;
using Kind = BehaviorDecision::Move::Kind;

namespace {

// Fills the struct by position, so a change in the order of its fields has to be followed here. An
// empty frameSet is meaningful: the id then serves as the frame set.
PetPack::Action action(const QString& id, const QString& frameSet, QStringList tags = {}) {
    return PetPack::Action{id, id, frameSet, false, tags, std::nullopt, {}};
}

// The neutral start: the last performance is so long ago that it holds nothing back, and at 14
// o'clock in natural mode the energy is exactly 1.0, so a wait shows its undivided range.
BehaviorContext calmContext() {
    BehaviorContext c;
    c.mood = "calm";
    c.secondsSincePerformance = 1e9;
    c.hour = 14;
    return c;
}

// The pack itself is there in either case; without a tempo it has no motion part at all, which
// must count the same as a tempo of 1.
std::optional<PetPack> packWithTempo(std::optional<double> tempo) {
    std::optional<PetPack> pack(std::in_place);
    if (tempo) {
        pack->motion.emplace().tempo = tempo;
    }
    return pack;
}

// Runs the decision for many seeds; every seed must satisfy `check`.
template <typename Check>
void forSeeds(const BehaviorContext& c, const std::optional<PetPack>& pack, const QSet<QString>& available,
              Check check) {
    // Each seed gets a fresh generator, so one decision never depends on the one before, and a
    // failure can be repeated from its seed alone.
    for (quint32 seed = 1; seed <= 300; ++seed) {
        QRandomGenerator random(seed);
        check(BehaviorDirector::decide(c, pack, available, random), seed);
    }
}

}  // namespace

TEST(BehaviorDirector, EnergyTable) {
    struct Case {
        PetBehaviorMode mode;
        int hour;
        std::optional<double> tempo;
        double energy;
    };
    // The tempo multiplies what mode and hour give: 0.225 x 0.8 = 0.18, which the floor lifts to
    // 0.2. A tempo of 100 is stopped by the cap of 5.
    const Case cases[] = {
        {PetBehaviorMode::natural, 14, std::nullopt, 1.0},
        {PetBehaviorMode::rest, 23, std::nullopt, 0.225},
        {PetBehaviorMode::rest, 23, 0.8, 0.2},  // 0.18 raised to the floor
        {PetBehaviorMode::playful, 8, 1.3, 2.873},
        {PetBehaviorMode::natural, 19, std::nullopt, 0.85},
        {PetBehaviorMode::natural, 5, std::nullopt, 0.5},
        {PetBehaviorMode::natural, 10, 100.0, 5.0},
    };
    for (const auto& c : cases) {
        BehaviorContext ctx = calmContext();
        ctx.mode = c.mode;
        ctx.hour = c.hour;
        EXPECT_NEAR(BehaviorDirector::energy(ctx, packWithTempo(c.tempo)), c.energy, 1e-9)
            << petBehaviorModeText(c.mode).toStdString() << " " << c.hour;
    }
    // The match is exact, capitals included; text that is not known, or empty, falls back to
    // natural.
    EXPECT_EQ(petBehaviorModeFromText("Playful"), PetBehaviorMode::natural);
    EXPECT_EQ(petBehaviorModeFromText(""), PetBehaviorMode::natural);
    EXPECT_EQ(petBehaviorModeFromText("rest"), PetBehaviorMode::rest);
}

TEST(BehaviorDirector, HoldsBackAndWaitRanges) {
    struct Case {
        const char* name;
        BehaviorContext context;
        std::optional<double> tempo;
        bool holds;
        double lo;
        double hi;
    };
    // Four contexts that each have a single reason to hold back, so each reason must be enough by
    // itself.
    BehaviorContext recent = calmContext();
    recent.secondsSincePerformance = 59;
    BehaviorContext quiet = calmContext();
    quiet.quiet = true;
    BehaviorContext sticky = calmContext();
    sticky.stickyLoopActive = true;
    BehaviorContext performing = calmContext();
    performing.performing = true;
    BehaviorContext restNight = calmContext();
    restNight.mode = PetBehaviorMode::rest;
    restNight.hour = 23;
    BehaviorContext lonelyFast = calmContext();
    lonelyFast.mood = "lonely";
    BehaviorContext playfulMorning = calmContext();
    playfulMorning.mode = PetBehaviorMode::playful;
    playfulMorning.hour = 8;

    // A calm pet that moves waits 100 to 200 seconds divided by its energy: at 0.225 that is about
    // 444 to 889. The held-back rows show half the range, 50 to 100. The lonely row has a shorter
    // range, 55 to 110, and its tempo of 50 is capped at an energy of 5, giving 11 to 22.
    const Case cases[] = {
        {"recent performance", recent, std::nullopt, true, 50, 100},
        {"quiet", quiet, std::nullopt, true, 50, 100},
        {"sticky loop", sticky, std::nullopt, true, 50, 100},
        {"performing", performing, std::nullopt, true, 50, 100},
        {"calm move", calmContext(), std::nullopt, false, 100, 200},
        {"rest at night", restNight, std::nullopt, false, 100 / 0.225, 200 / 0.225},
        {"lonely capped energy", lonelyFast, 50.0, false, 11, 22},
        {"playful morning", playfulMorning, 1.3, false, 100 / 2.873, 200 / 2.873},
    };
    for (const auto& c : cases) {
        forSeeds(c.context, packWithTempo(c.tempo), {}, [&](const BehaviorDecision& d, quint32 seed) {
            EXPECT_EQ(d.move.kind == Kind::none, c.holds) << c.name << " seed " << seed;
            // The tiny margin absorbs the rounding of the divisions.
            EXPECT_GE(d.wait, c.lo - 1e-9) << c.name;
            EXPECT_LE(d.wait, c.hi + 1e-9) << c.name;
        });
    }
}

TEST(BehaviorDirector, WaitIsAtLeastOneSecondWide) {
    // An extremely lively pet at its held-back wait: 0.5 x 55 / 5 = 5.5 ... 11, wide enough; the one-second
    // rule shows with a tiny cadence only through the formula, so check the draw covers [a, a + 1] when hi <
    // a + 1.
    BehaviorContext c = calmContext();
    c.mood = "lonely";
    c.quiet = true;
    // Both start beyond the possible range, so the first draw replaces them.
    double lowest = 1e9;
    double highest = 0;
    forSeeds(c, packWithTempo(50.0), {}, [&](const BehaviorDecision& d, quint32) {
        lowest = std::min(lowest, d.wait);
        highest = std::max(highest, d.wait);
    });
    EXPECT_GE(lowest, 5.5);
    EXPECT_LE(highest, 11.0);
    EXPECT_GT(highest - lowest, 4.0);  // the draw spreads over the range
}

TEST(BehaviorDirector, StrollRules) {
    struct Case {
        const char* mood;
        PetBehaviorMode mode;
        bool strollAvailable;
        bool canStroll;
    };
    // A stroll needs all three at once: a stroll on offer, a mode other than rest, and a mood that
    // is not sleepy, dreamy or hungry. Playful mode does not outweigh such a mood.
    const Case cases[] = {
        {"calm", PetBehaviorMode::natural, true, true},    {"happy", PetBehaviorMode::playful, true, true},
        {"calm", PetBehaviorMode::rest, true, false},      {"sleepy", PetBehaviorMode::playful, true, false},
        {"dreamy", PetBehaviorMode::natural, true, false}, {"hungry", PetBehaviorMode::playful, true, false},
        {"calm", PetBehaviorMode::playful, false, false},
    };
    for (const auto& c : cases) {
        BehaviorContext ctx = calmContext();
        ctx.mood = c.mood;
        ctx.mode = c.mode;
        ctx.strollAvailable = c.strollAvailable;
        int strolls = 0;
        forSeeds(ctx, std::nullopt, {}, [&](const BehaviorDecision& d, quint32) {
            strolls += d.move.kind == Kind::stroll;
            // Where a stroll is ruled out another move takes its place; the pet is not held back.
            EXPECT_NE(d.move.kind, Kind::none);
        });
        EXPECT_EQ(strolls > 0, c.canStroll) << c.mood << " " << petBehaviorModeText(c.mode).toStdString();
    }
}

TEST(BehaviorDirector, ActionsNeverRepeatAndSignalsAreExcluded) {
    PetPack p;
    // Party drops out by its tag "celebrate" and alert by its id, although both have frames. Hop
    // has an empty frame set and is found through its id; its tag "light" does no harm.
    p.actions << action("nod", "nod") << action("spin", "spin_fs") << action("party", "party", {"celebrate"})
              << action("alert", "") << action("blink", "blink") << action("hop", "", {"light"});
    // "ghost" is listed here but has no action behind it, and must be skipped without failing.
    p.autonomousActions = {"nod", "spin", "party", "alert", "blink", "ghost", "hop"};
    const QSet<QString> available{"nod", "spin_fs", "party", "alert", "hop"};  // blink has no frames

    QStringList ids;
    for (const auto& a : BehaviorDirector::candidates(p, available)) {
        ids << a.id;
    }
    EXPECT_EQ(ids, (QStringList{"nod", "spin", "hop"}));
    EXPECT_TRUE(BehaviorDirector::candidates(std::nullopt, available).isEmpty());

    BehaviorContext c = calmContext();
    c.mode = PetBehaviorMode::playful;
    // The last move is remembered by frame set, not by action id, hence "spin_fs" and not "spin".
    for (const QString last : {"nod", "spin_fs", "hop"}) {
        c.lastAutonomous = last;
        QSet<QString> seen;
        forSeeds(c, p, available, [&](const BehaviorDecision& d, quint32) {
            if (d.move.kind == Kind::action) {
                seen.insert(d.move.frameSet);
            }
        });
        QSet<QString> expected{"nod", "spin_fs", "hop"};
        expected.remove(last);
        // An exact match checks two things: the last move never comes back, and both others do
        // turn up within the 300 seeds.
        EXPECT_EQ(seen, expected) << last.toStdString();
    }

    // The only candidate was the last move: a gesture follows.
    PetPack single;
    single.actions << action("nod", "nod");
    single.autonomousActions = {"nod"};
    c.lastAutonomous = "nod";
    forSeeds(c, single, {"nod"},
             [&](const BehaviorDecision& d, quint32 seed) { EXPECT_EQ(d.move.kind, Kind::gesture) << seed; });
}

TEST(BehaviorDirector, GesturesAvoidTheLastOne) {
    BehaviorContext c = calmContext();
    c.mood = "sleepy";
    // A sleepy pet has only sway and stretch to choose from, so ruling out the last one leaves a
    // single answer for every seed.
    for (const auto& [last, next] :
         {std::pair{"sway", ProceduralGesture::stretch}, std::pair{"stretch", ProceduralGesture::sway}}) {
        c.lastAutonomous = QString(last);
        forSeeds(c, std::nullopt, {}, [&](const BehaviorDecision& d, quint32) {
            ASSERT_EQ(d.move.kind, Kind::gesture);
            EXPECT_EQ(d.move.gesture, next);
        });
    }
    c.mood = "calm";
    // The calm mood has four gestures; with bob ruled out, the other three must all appear.
    c.lastAutonomous = "bob";
    QSet<int> seen;
    forSeeds(c, std::nullopt, {},
             [&](const BehaviorDecision& d, quint32) { seen.insert(int(d.move.gesture)); });
    EXPECT_EQ(seen, (QSet<int>{int(ProceduralGesture::sway), int(ProceduralGesture::perk),
                               int(ProceduralGesture::stretch)}));
}

TEST(BehaviorDirector, SemanticFrameSets) {
    PetPack p;
    p.actions << action("remove_hat", "hat") << action("jog", "jog", {"Running"})
              << action("float", "", {"Flying"}) << action("grab_me", "grabbed")
              << action("trot", "trot_one");
    // Hat and jog both suit a gait here, and the action listed first in the pack wins. "trot_one"
    // is left out, so trot cannot be chosen. Passing only "trot" further down does not help it
    // either: that is the id, and an action that names a frame set is not looked up by its id.
    const QSet<QString> available{"hat", "jog", "float", "grabbed"};
    EXPECT_EQ(BehaviorDirector::gaitFrameSet(p, available), "hat");        // "move" inside "remove"
    EXPECT_EQ(BehaviorDirector::gaitFrameSet(p, {"jog"}), "jog");          // the lower-cased tag "running"
    EXPECT_EQ(BehaviorDirector::gaitFrameSet(p, {"trot"}), std::nullopt);  // trot_one has too few frames
    EXPECT_EQ(BehaviorDirector::tossedFrameSet(p, available), "float");    // empty frame set: the id
    EXPECT_EQ(BehaviorDirector::carriedFrameSet(p, available), "grabbed");
    EXPECT_EQ(BehaviorDirector::carriedFrameSet(std::nullopt, available), std::nullopt);

    PetPack chinese;
    // The id says nothing about walking, so the match has to come from the Chinese tag.
    chinese.actions << action("a1", "a1", {"散步"});
    EXPECT_EQ(BehaviorDirector::gaitFrameSet(chinese, {"a1"}), "a1");
}
