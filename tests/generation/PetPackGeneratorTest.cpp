/*
 * Checks how normalized() turns a PetPack into a corrected copy, or into nothing when no usable
 * idle action is left. The actions matter most, because reactions, loops and autonomous actions
 * are kept or filled in according to which actions survive. The video prompts come from
 * tightenedPrompt and the mood loops from ensureCrisisLoops, and both are also tested directly.
 * Prompt text depends on the backdrop in force, so tests that compare prompts set one first.
 */
#include "generation/PetPackGenerator.h"

#include <gtest/gtest.h>

#include "Backdrop.h"

using namespace orvik;
using namespace orvik::test;
using Loop = PetPack::LoopRule;

namespace {

// What gets appended to an action's prompt. It opens with a blank that separates it from the text
// before, and it holds the black phrase, so it matches only while the backdrop is black.
const QString tail = QStringLiteral(
    " 镜头固定，主体完整留在画面内，不要超出顶部或底部边界。 "
    "动作结束必须回到首帧姿势，方便和其他动作自然衔接。"
    " 纯黑背景（#000000），背景干净无渐变无杂物，无地面无投影无光晕无暗角，避免复杂背景、倒影和水印。");

// Label and frame set repeat the id, so an ordinary id gives an action that passes as it is, and a
// blank id gives one that is blank in all three.
PetPack::Action action(const QString& id, const QStringList& tags = {}, bool loop = false) {
    PetPack::Action a;
    a.id = id;
    a.label = id;
    a.frameSet = id;
    a.tags = tags;
    a.loop = loop;
    a.prompt = QStringLiteral("动");
    return a;
}

QStringList ids(const QList<PetPack::Action>& actions) {
    QStringList out;
    for (const PetPack::Action& a : actions) {
        out << a.id;
    }
    return out;
}

}  // namespace

TEST(PetPackGenerator, ActionsAreTrimmedDedupedAndGetTheirVideoPrompt) {
    Backdrop backdrop("black");
    PetPack pack;
    pack.id = "mochi";
    pack.displayName = "Mochi";
    pack.tier = 3;
    pack.personaPrompt = "calm";
    pack.generation = PetPack::Generation{"photo", "watercolor", "brief", {"q"}};
    pack.motion = PetPack::MotionProfile{QStringLiteral("floaty"), 0.1, std::nullopt, std::nullopt, 2.0, 1.0};
    // The blanks around the id matter: only after trimming does this action become "idle" and make
    // the next one a duplicate.
    PetPack::Action first = action(" idle ");
    first.frameSet = " idle\n";
    first.label = " ";
    first.prompt = QStringLiteral(" 眨眼 ");
    first.phases = {"a", "b"};
    PetPack::Action duplicate = action("idle");
    // A good id is not enough, since a blank frame set drops the action as well.
    PetPack::Action noFrameSet = action("wave");
    noFrameSet.frameSet = " ";
    PetPack::Action noPrompt = action("sit");
    noPrompt.label = QStringLiteral("坐下");
    noPrompt.prompt = QStringLiteral(" \n");
    PetPack::Action nothing = action("nap", {"low_energy"}, true);
    nothing.label = "";
    nothing.prompt.reset();
    // Six actions go in and three come out: the second idle, the wave without a frame set and the
    // blank id are lost, and the rest keep their order.
    pack.actions = {first, duplicate, noFrameSet, action(" "), noPrompt, nothing};

    const std::optional<PetPack> result = PetPackGenerator::normalized(pack);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(ids(result->actions), QStringList({"idle", "sit", "nap"}));
    const PetPack::Action& idle = result->actions[0];
    EXPECT_EQ(idle.frameSet, "idle");
    EXPECT_EQ(idle.label, "idle");                            // a blank label gives the id
    EXPECT_EQ(idle.prompt, QStringLiteral(" 眨眼 ") + tail);  // the prompt untrimmed
    // The phases show which idle was kept, as the duplicate has none: the first one wins.
    EXPECT_EQ(idle.phases, QStringList({"a", "b"}));
    EXPECT_EQ(result->actions[1].prompt, QStringLiteral("坐下") + tail);  // the label stands in
    EXPECT_EQ(result->actions[2].label, "nap");
    EXPECT_EQ(result->actions[2].prompt, tail);  // neither prompt nor label: starts with the blank
    EXPECT_EQ(result->actions[2].tags, QStringList({"low_energy"}));
    EXPECT_TRUE(result->actions[2].loop);
    // The fields from here on pass through unchanged.
    EXPECT_EQ(result->id, "mochi");
    EXPECT_EQ(result->displayName, "Mochi");
    EXPECT_EQ(result->tier, 3);
    EXPECT_EQ(result->personaPrompt, "calm");
    EXPECT_EQ(result->generation, pack.generation);
    EXPECT_EQ(result->motion, pack.motion);
}

TEST(PetPackGenerator, APackWithoutIdleIsRejected) {
    PetPack pack;
    // The id is matched with its case, so "Idle" does not count as the required action.
    pack.actions = {action("Idle"), action("wave")};
    EXPECT_FALSE(PetPackGenerator::normalized(pack).has_value());
    PetPack::Action idle = action("idle");
    // This action has the right id but is itself unusable without a frame set, so the pack still
    // counts as having no idle.
    idle.frameSet = "";
    pack.actions << idle;
    EXPECT_FALSE(PetPackGenerator::normalized(pack).has_value());
}

// Nothing checks whether the sentences are already there, so a pack normalized twice carries them
// twice. Code that stores a normalized pack must not feed it through again if the prompts are to
// stay the same.
TEST(PetPackGenerator, TheSentencesAreAppendedOnEveryRun) {
    Backdrop backdrop("black");
    const QString once = PetPackGenerator::tightenedPrompt(QStringLiteral("挥手"), "L");
    EXPECT_EQ(once, QStringLiteral("挥手") + tail);
    EXPECT_EQ(PetPackGenerator::tightenedPrompt(once, "L"), QStringLiteral("挥手") + tail + tail);
    // Without a prompt the label is taken exactly as it is, even if blank: two blanks from the
    // label, then the tail with its own.
    EXPECT_EQ(PetPackGenerator::tightenedPrompt(std::nullopt, "  "), "  " + tail);
    // Changing the phrase between two calls shows that it is read anew each time. Only the
    // backdrop part of the sentences changes.
    Backdrop::set(QStringLiteral("纯蓝背景"));
    EXPECT_EQ(PetPackGenerator::tightenedPrompt(QStringLiteral("挥手"), "L"),
              QStringLiteral(
                  "挥手 镜头固定，主体完整留在画面内，不要超出顶部或底部边界。 "
                  "动作结束必须回到首帧姿势，方便和其他动作自然衔接。 纯蓝背景，避免复杂背景、倒影和水印。"));
}

TEST(PetPackGenerator, RulesNamingMissingActionsAreDropped) {
    PetPack pack;
    pack.actions = {action("idle"), action("wave")};
    const auto reaction = [](PetEventKind event, const QString& id) {
        PetPack::ReactionRule rule;
        rule.event = event;
        rule.action = id;
        rule.notify = true;
        rule.priority = 2;
        return rule;
    };
    // Reactions match ids exactly: "celebrate" is no action of this pack, and " idle" with its
    // blank is not "idle", so the first two rules go.
    pack.reactions = {reaction(PetEventKind::agentDone, "celebrate"),
                      reaction(PetEventKind::userPet, " idle"), reaction(PetEventKind::userPet, "wave"),
                      reaction(PetEventKind::idle, "idle")};
    // The first happy loop names a missing action and is dropped, which leaves the second one to
    // serve the mood. Calm ends up on idle in spite of the blank, where the reaction with the same
    // blank was lost.
    pack.loops = {{"happy", "dance"}, {"happy", "wave"}, {"calm", " idle"}};
    const std::optional<PetPack> result = PetPackGenerator::normalized(pack);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->reactions, QList<PetPack::ReactionRule>({pack.reactions[2], pack.reactions[3]}));
    // Five moods had no loop and are added behind the existing ones. All of them land on idle
    // because the pack has no sleeping or watching action.
    EXPECT_EQ(result->loops, QList<Loop>({{"happy", "wave"},
                                          {"calm", "idle"},
                                          {"hype", "idle"},
                                          {"hungry", "idle"},
                                          {"sleepy", "idle"},
                                          {"dreamy", "idle"},
                                          {"lonely", "idle"}}));
}

TEST(PetPackGenerator, CrisisLoopsCoverTheMoodsThePetNeeds) {
    // In the second case the hungry loop pointed at idle and moves to nap, because the low_energy
    // tag beats the action called sleep. It keeps its place in the list, while the missing sleepy
    // and dreamy loops are appended. In the third case hungry stays on alert, since a loop that is
    // not on idle is left alone, and the second lonely rule is not touched.
    const struct {
        const char* name;
        QList<Loop> loops;
        QList<PetPack::Action> actions;
        QList<Loop> result;
    } cases[] = {
        {"appended in table order after the existing ones",
         {{"calm", "idle"}, {"happy", "idle"}},
         {action("idle"), action("sleep")},
         {{"calm", "idle"},
          {"happy", "idle"},
          {"hype", "idle"},
          {"hungry", "sleep"},
          {"sleepy", "sleep"},
          {"dreamy", "sleep"},
          {"lonely", "idle"}}},
        {"a low-energy nap wins the tired moods, also over an idle loop; lonely goes to watching",
         {{"hungry", "idle"}, {"lonely", "idle"}, {"calm", "idle"}},
         {action("idle"), action("sleep"), action("watching"), action("nap", {"low_energy"})},
         {{"hungry", "nap"},
          {"lonely", "watching"},
          {"calm", "idle"},
          {"happy", "idle"},
          {"hype", "idle"},
          {"sleepy", "nap"},
          {"dreamy", "nap"}}},
        {"only idle loops move, and only the first rule of a mood counts",
         {{"hungry", "alert"}, {"lonely", "idle"}, {"lonely", "x"}, {"happy", "idle"}},
         {action("idle"), action("alert"), action("doze", {"sleep"})},
         {{"hungry", "alert"},
          {"lonely", "doze"},
          {"lonely", "x"},
          {"happy", "idle"},
          {"calm", "idle"},
          {"hype", "idle"},
          {"sleepy", "doze"},
          {"dreamy", "doze"}}},
        {"nothing to point at still gives calm on idle", {}, {action("wave")}, {{"calm", "idle"}}},
    };
    for (const auto& c : cases) {
        // The function is called directly because normalized() would hide two of the cases: it
        // drops a loop on the missing action "x" and rejects a pack without idle.
        EXPECT_EQ(PetPackGenerator::ensureCrisisLoops(c.loops, c.actions), c.result) << c.name;
    }
}

TEST(PetPackGenerator, AutonomousActionsKeepNoSignalAndAreRefilledWhenEmpty) {
    // A refill takes the actions tagged light, idle-break or mild that neither loop nor signal, in
    // pack order: greet, stretch and yawn. Spin has no such tag, so it is kept when asked for but
    // never added.
    const QList<PetPack::Action> actions = {
        action("idle", {"light"}, true),  // looping: never refilled
        action("greet", {"light"}),
        action("celebrate"),  // a signal action by its id
        action("stretch", {"idle-break"}),
        action("cheer", {"mild", "celebrate"}),  // a signal action by its tag
        action("yawn", {"mild"}),
        action("spin"),
    };
    // The refill depends on what is left after filtering, not on what was asked for. Greet with
    // celebrate leaves greet and adds nothing, while celebrate alone leaves an empty list and gets
    // all three.
    const struct {
        QStringList wanted;
        QStringList result;
    } cases[] = {
        {{"greet", "celebrate"}, {"greet"}},
        {{"spin", "ghost", "spin", "cheer"}, {"spin", "spin"}},  // unknown ids go, duplicates stay
        {{"celebrate"}, {"greet", "stretch", "yawn"}},
        {{}, {"greet", "stretch", "yawn"}},
    };
    for (const auto& c : cases) {
        PetPack pack;
        pack.actions = actions;
        pack.autonomousActions = c.wanted;
        const std::optional<PetPack> result = PetPackGenerator::normalized(pack);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->autonomousActions, c.result) << c.wanted.join(',').toStdString();
    }
}

TEST(PetPackGenerator, SchemaVersionIsAtLeastOne) {
    // Low versions are raised instead of refused, so -4 gives 1, and a higher one such as 2 is not
    // pulled down.
    const struct { qint64 in, out; } cases[] = {{0, 1}, {-4, 1}, {1, 1}, {2, 2}};
    for (const auto& c : cases) {
        PetPack pack;
        pack.schemaVersion = c.in;
        // Idle is needed here only because normalized() returns nothing without it.
        pack.actions = {action("idle")};
        const std::optional<PetPack> result = PetPackGenerator::normalized(pack);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->schemaVersion, c.out);
    }
}
