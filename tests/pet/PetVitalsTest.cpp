/*
 * Checks how a pet's mood, its pack and the frame sets on hand decide which animation may loop.
 * The tests climb in steps: first which frame sets play only once, then which loop candidates a
 * mood ranks, then the final choice that draws on both. Packs are built in memory by a small
 * helper, so no frames are read from disk. A last test covers reducing several usage percentages
 * to one number.
 */
#include <gtest/gtest.h>

#include "pet/PetVitals.h"

using namespace orvik;

namespace {

PetPack::Action vitalsAction(const QString& id, const QString& frameSet, QStringList tags = {},
                             bool loop = false) {
    // Filled by position, so a field added to or moved within PetPack::Action shifts these values;
    // the id fills the first two fields.
    return PetPack::Action{id, id, frameSet, loop, tags, std::nullopt, {}};
}

// A set drops the list's order, so an alphabetical pick in LoopChoice cannot come from the order a
// case was written in.
QSet<QString> set(const QStringList& names) {
    return QSet<QString>(names.begin(), names.end());
}

}  // namespace

TEST(PetVitals, OneshotTest) {
    PetPack p;
    p.actions << vitalsAction("greet", "greet", {}, true)             // loop flag beats the name list
              << vitalsAction("party", "party", {"celebrate"}, true)  // one-shot tag beats the loop flag
              << vitalsAction("nap", "roll", {"sleep"})               // a loop tag beats the name list
              << vitalsAction("wave", "slap", {"Idle"})               // "Idle" is not a loop tag
              << vitalsAction("petted", "stroke", {}, true);          // matched by id
    struct Case {
        const char* name;
        bool withPack;
        bool withoutPack;
    };
    // "celebrate" is only a tag in this pack, neither an id nor a frame set, so its answer is the
    // same with and without the pack.
    const Case cases[] = {
        {"greet", false, true},  {"party", true, false},    {"roll", false, true},  {"slap", true, true},
        {"petted", false, true}, {"celebrate", true, true}, {"idle", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PetVitals::isOneshotOnlyFrameSet(c.name, &p), c.withPack) << c.name;
        EXPECT_EQ(PetVitals::isOneshotOnlyFrameSet(c.name, std::optional<PetPack>()), c.withoutPack)
            << c.name;
    }
}

TEST(PetVitals, CandidateRanking) {
    EXPECT_EQ(PetVitals::preferredLoopCandidates("calm"), (QStringList{"idle", "watching", "sleep"}));
    EXPECT_EQ(PetVitals::loopTagPriority("calm"), (QStringList{"idle", "loop"}));
    EXPECT_EQ(PetVitals::preferredLoopCandidates("bored"), QStringList{"idle"});
    EXPECT_EQ(PetVitals::preferredLoopCandidates("Hungry"), QStringList{"idle"});  // moods compare exactly

    PetPack p;
    p.actions << vitalsAction("a", "float", {"Loop"}) << vitalsAction("b", "deepsleeping")
              << vitalsAction("c", "watching") << vitalsAction("d", "idle", {"idle", "loop"})
              << vitalsAction("e", "celebrate", {"celebrate", "idle"});
    // "float" gets in through its tag "Loop" despite the capital; "celebrate" is tagged idle yet
    // stays out, being a one-shot.
    EXPECT_EQ(PetVitals::preferredLoopCandidates("focused", &p), (QStringList{"watching", "idle", "float"}));
    EXPECT_EQ(PetVitals::preferredLoopCandidates("sleepy", &p), (QStringList{"deepsleeping", "idle"}));
    PetPack bare;
    bare.actions << vitalsAction("x", "x");
    // Nothing in this pack fits, so the mood's built-in list comes back whole.
    EXPECT_EQ(PetVitals::preferredLoopCandidates("hungry", &bare),
              (QStringList{"sleep", "watching", "idle"}));
}

TEST(PetVitals, LoopChoice) {
    PetPack hungryPack;
    hungryPack.actions << vitalsAction("idle", "idle", {"idle", "loop"}) << vitalsAction("sleep", "sleep");
    hungryPack.loops << PetPack::LoopRule{"hungry", "idle"} << PetPack::LoopRule{"calm", "idle"};
    PetPack celebratePack;
    celebratePack.actions << vitalsAction("party", "celebrate") << vitalsAction("idle", "idle", {"idle"});
    celebratePack.loops << PetPack::LoopRule{"happy", "party"};
    // The loop flag keeps "ghost" from counting as a one-shot, so only its missing frames can rule
    // it out.
    PetPack ghostPack;
    ghostPack.actions << vitalsAction("idle", "idle", {"idle"}) << vitalsAction("ghost", "ghost", {}, true);
    ghostPack.loops << PetPack::LoopRule{"calm", "ghost"};

    struct Case {
        const char* name;
        const char* mood;
        const PetPack* pack;
        QStringList available;
        const char* expected;
    };
    // In the "bored" case neither a candidate nor idle is available; sorted, the names are greet,
    // nod, yawn, and greet is a one-shot, which leaves nod. With only one-shots the answer is
    // "idle" even though it is not available.
    const Case cases[] = {
        {"crisis passes over the pack's idle", "hungry", &hungryPack, {"idle", "sleep"}, "sleep"},
        {"calm keeps the pack's idle", "calm", &hungryPack, {"idle", "sleep"}, "idle"},
        {"a celebration never loops", "happy", &celebratePack, {"celebrate", "idle"}, "idle"},
        {"rule without frames", "calm", &ghostPack, {"idle"}, "idle"},
        {"rule taken unchecked when nothing known", "calm", &ghostPack, {}, "ghost"},
        {"no rule, nothing known: first candidate", "sleepy", nullptr, {}, "sleep"},
        {"falls back to idle", "sleepy", nullptr, {"idle", "zebra"}, "idle"},
        {"alphabetical, skipping one-shots", "bored", nullptr, {"greet", "yawn", "nod"}, "nod"},
        {"only one-shots", "calm", nullptr, {"greet", "roll"}, "idle"},
    };
    for (const auto& c : cases) {
        const auto preferred = c.pack ? std::optional(c.pack->loopAction(c.mood)) : std::nullopt;
        // Without a pack, preferred is empty and this is false; each pack case here has a rule for
        // its mood.
        const bool explicitLoop = c.pack && c.pack->hasLoopRule(c.mood);
        EXPECT_EQ(PetVitals::resolveLoopAction(c.mood, preferred, explicitLoop, set(c.available), c.pack),
                  c.expected)
            << c.name;
    }
}

TEST(PetVitals, AggregateUsedPct) {
    // The largest value wins and is capped: 130 becomes 100, where a mean would give 55.
    EXPECT_EQ(PetVitals::aggregateUsedPct({-5, 130, 40}), 100);
    EXPECT_EQ(PetVitals::aggregateUsedPct({}), 0);
    EXPECT_EQ(PetVitals::aggregateUsedPct({12, 47}), 47);
}
