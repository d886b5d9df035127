/*
 * Checks how manifest text becomes a PetPack, how a pack is written back, and how it answers
 * lookups. Decoding fails only for text that is not a JSON object; within one, a bad value costs
 * its key, its list entry or its whole group, depending on where it stands. Encoding writes the
 * known keys in sorted order and leaves out absent ones. Lookups go from an event to its winning
 * rule, or from a mood to its first loop rule, and on to an action and its frame set, with
 * fallbacks on the way.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "pet/PetPack.h"
#include "platform/Json.h"

using namespace orvik;

namespace {

// A failed decode is reported with its text but does not end the test: gtest's ASSERT macros need
// a function returning void. The default pack then gives the caller something to compare.
PetPack decodeOk(const char* text) {
    const auto pack = PetPack::decode(QByteArray(text));
    EXPECT_TRUE(pack.has_value()) << text;
    return pack.value_or(PetPack{});
}

}  // namespace

TEST(PetPackDecode, OnlyNonObjectsFail) {
    // Some of these are valid JSON, such as "[]", "3" and "null", but a manifest has to be an
    // object. The last is an object cut short.
    for (const char* bad : {"", "not json", "[]", "\"x\"", "3", "true", "null", "{\"a\":"}) {
        EXPECT_FALSE(PetPack::decode(bad).has_value()) << bad;
    }
    const PetPack empty = decodeOk("{}");
    EXPECT_EQ(empty.schemaVersion, 1);
    EXPECT_EQ(empty.tier, 2);
    // Ties the decoder's defaults to those of the struct: a pack with no keys equals one that was
    // never decoded.
    EXPECT_EQ(empty, PetPack{});
}

TEST(PetPackDecode, OneBadKeyNeverCostsAnother) {
    // Damage is contained at different levels. A mistyped plain value falls back to its default,
    // so the text "2" gives schemaVersion 1. generation and motion are dropped whole, and so are
    // actions and autonomousActions when one entry is bad. reactions and loops lose only the bad
    // entries.
    const PetPack p = decodeOk(R"({
        "schemaVersion": "2", "tier": null, "id": 7, "displayName": "Momo",
        "generation": {"source": "ai-upload", "style": "s", "brief": "b"},
        "motion": {"breathPeriod": 3.4, "tempo": "fast"},
        "actions": [{"id": "idle"}, {"id": "wave"}, {"label": "no id"}],
        "reactions": [
            {"event": "agent_done", "action": "celebrate", "lineBucket": "agent_done", "priority": "high"},
            {"event": "agent_exploded", "action": "x"},
            {"event": "user_pet", "action": 5},
            "junk",
            {"event": "agent_needs_input", "action": "alert", "lineBucket": "needsInput", "notify": true,
             "priority": 100}
        ],
        "loops": [{"mood": "calm", "action": "idle"}, {"mood": "happy"}],
        "autonomousActions": ["wave", 3]
    })");
    EXPECT_EQ(p.schemaVersion, 1);
    EXPECT_EQ(p.tier, 2);
    EXPECT_EQ(p.id, "");
    EXPECT_EQ(p.displayName, "Momo");
    EXPECT_FALSE(p.generation.has_value());  // "questions" missing
    EXPECT_FALSE(p.motion.has_value());      // one mistyped key drops the profile
    EXPECT_TRUE(p.actions.isEmpty());        // the third action has no id
    // Of five entries two remain: the unknown event, the numeric action and the bare string are
    // skipped.
    ASSERT_EQ(p.reactions.size(), 2);
    EXPECT_EQ(p.reactions[0].event, PetEventKind::agentDone);
    // "agent_done" is the text of an event, not of a line bucket, and "high" is not a number. Both
    // keys become absent while the rule itself stays.
    EXPECT_EQ(p.reactions[0].lineBucket, std::nullopt);
    EXPECT_EQ(p.reactions[0].priority, std::nullopt);
    EXPECT_EQ(p.reactions[1].event, PetEventKind::agentNeedsInput);
    EXPECT_EQ(p.reactions[1].lineBucket, LineBucket::needsInput);
    EXPECT_TRUE(p.reactions[1].notify);
    EXPECT_EQ(p.reactions[1].priority, 100);
    ASSERT_EQ(p.loops.size(), 1);
    EXPECT_EQ(p.loops[0].mood, "calm");
    EXPECT_TRUE(p.autonomousActions.isEmpty());
}

TEST(PetPackDecode, MotionProfileKeys) {
    struct Case {
        const char* motion;
        std::optional<PetPack::MotionProfile> expected;
    };
    PetPack::MotionProfile tempoOnly;
    tempoOnly.tempo = 1.3;
    PetPack::MotionProfile floaty;
    floaty.style = "floaty";
    floaty.bobAmplitude = 4;
    // A null key counts as absent and an unknown key is ignored, but one mistyped key costs the
    // whole profile. An empty object still gives a profile, with nothing set, which differs from
    // having none as for [] and null.
    const Case cases[] = {
        {R"({"tempo": 1.3})", tempoOnly},
        {R"({"tempo": 1.3, "swayDegrees": null})", tempoOnly},
        {R"({})", PetPack::MotionProfile{}},
        {R"({"style": "floaty", "bobAmplitude": 4, "unknown": []})", floaty},
        {R"({"style": 1})", std::nullopt},
        {R"({"swayDegrees": "1.6"})", std::nullopt},
        {R"([])", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const auto& c : cases) {
        // The case's text is put in as the value of "motion", so a case can be something other
        // than an object.
        const PetPack p = decodeOk(QByteArray(R"({"motion": )") + c.motion + "}");
        EXPECT_EQ(p.motion, c.expected) << c.motion;
    }
}

TEST(PetPackDecode, ActionDefaultsTagsAndPhases) {
    // The three actions stand for an id alone, all keys well formed, and wrong types. With its id
    // in place, an action survives the wrong types: each costs only its own key.
    const PetPack p = decodeOk(R"({"actions": [
        {"id": "idle"},
        {"id": "wave", "label": "Wave", "frameSet": "wave_v2", "loop": true, "tags": ["Idle", " light "],
         "prompt": "waves a fin", "phases": ["  up  ", "", "\n", "down"]},
        {"id": "sit", "loop": "yes", "tags": ["a", 1], "phases": "up", "prompt": 3}
    ]})");
    ASSERT_EQ(p.actions.size(), 3);
    const auto& idle = p.actions[0];
    // A missing label and frame set are both filled in from the id.
    EXPECT_EQ(idle.label, "idle");
    EXPECT_EQ(idle.frameSet, "idle");
    EXPECT_FALSE(idle.loop);
    EXPECT_TRUE(idle.tags.isEmpty());
    EXPECT_FALSE(idle.prompt.has_value());
    const auto& wave = p.actions[1];
    EXPECT_EQ(wave.frameSet, "wave_v2");
    EXPECT_TRUE(wave.loop);
    EXPECT_EQ(wave.tags, (QStringList{"Idle", " light "}));  // tags are kept as written
    // Unlike tags, phases are trimmed and blank ones dropped: "  up  " becomes "up", while "" and
    // "\n" disappear.
    EXPECT_EQ(wave.phases, (QStringList{"up", "down"}));
    const auto& sit = p.actions[2];
    EXPECT_FALSE(sit.loop);
    EXPECT_TRUE(sit.tags.isEmpty());
    EXPECT_TRUE(sit.phases.isEmpty());
    EXPECT_FALSE(sit.prompt.has_value());
}

TEST(PetPackEncode, RoundTripSortedKeysNoNulls) {
    // Known keys are mixed with unknown ones at three depths (zzz, extra and x), which decoding
    // must drop so that they are not written back.
    const QByteArray source = R"({
        "zzz": 1, "id": "custom-1", "displayName": "Momo", "tier": 3, "schemaVersion": 1,
        "generation": {"source": "ai-upload", "style": "ink", "brief": "shy", "questions": [], "extra": 1},
        "motion": {"style": "grounded", "breathAmplitude": 0.016, "tempo": 0.8},
        "actions": [{"id": "idle", "tags": ["idle", "loop"], "loop": true, "prompt": "breathes", "x": null},
                    {"id": "wave", "phases": ["a"]}],
        "reactions": [{"event": "agent_done", "action": "wave", "notify": true, "priority": 100},
                      {"event": "rest_nudge", "action": "idle", "lineBucket": "rest"}],
        "loops": [{"mood": "calm", "action": "idle"}],
        "autonomousActions": ["wave"]
    })";
    const PetPack pack = decodeOk(source.constData());
    const QByteArray encoded = pack.encode();
    EXPECT_FALSE(encoded.contains("null"));
    EXPECT_FALSE(encoded.contains("zzz"));
    EXPECT_FALSE(encoded.contains("extra"));
    EXPECT_FALSE(encoded.contains("\"x\""));
    EXPECT_FALSE(encoded.contains("\"prompt\": null"));
    EXPECT_TRUE(encoded.contains('\n'));  // indented
    // Packs are compared and not texts, since the source has unknown keys and lacks some that
    // encoding writes.
    EXPECT_EQ(PetPack::decode(encoded), pack);

    // Keys ascending in every object: Qt's parser would reorder them, so check the text itself.
    const auto keyOrder = [&](const QByteArray& first, const QByteArray& second) {
        // The quotes keep a name from matching inside a longer one, as "action" would in
        // "actions".
        return encoded.indexOf("\"" + first + "\"") < encoded.indexOf("\"" + second + "\"");
    };
    EXPECT_TRUE(keyOrder("actions", "autonomousActions"));
    EXPECT_TRUE(keyOrder("autonomousActions", "displayName"));
    EXPECT_TRUE(keyOrder("personaPrompt", "reactions"));
    EXPECT_TRUE(keyOrder("frameSet", "label"));

    const QJsonObject reencoded = json::parseObject(encoded).value();
    // QJsonValue reports numbers as Double, so this tells a number from a text.
    EXPECT_TRUE(reencoded.value("schemaVersion").isDouble());
    // toString gives its argument when the value is not a string, so an absent key would show as
    // "missing".
    EXPECT_EQ(reencoded.value("personaPrompt").toString("missing"), "");  // always written
    const QJsonObject rule = reencoded.value("reactions").toArray()[0].toObject();
    // The first reaction in the source has no line bucket, and an absent value leaves its key out.
    EXPECT_FALSE(rule.contains("lineBucket"));
    EXPECT_EQ(rule.value("priority").toInteger(), 100);
    const QJsonObject motion = reencoded.value("motion").toObject();
    // Only the three keys set in the source are written, not the profile's other fields.
    EXPECT_EQ(motion.keys(), (QStringList{"breathAmplitude", "style", "tempo"}));

    // Absent groups leave no key at all, whereas an empty list is still written as an array.
    PetPack bare;
    const QJsonObject bareJson = json::parseObject(bare.encode()).value();
    EXPECT_FALSE(bareJson.contains("generation"));
    EXPECT_FALSE(bareJson.contains("motion"));
    EXPECT_TRUE(bareJson.value("actions").isArray());
}

TEST(PetPackEnums, TextsRoundTripAndAreExact) {
    // Counts through the numeric values, so it relies on idle, and rest below, being the last
    // enumerators with no gaps before them. One added after them would go unchecked until the
    // bound is moved.
    for (int i = 0; i <= int(PetEventKind::idle); ++i) {
        const auto kind = PetEventKind(i);
        EXPECT_EQ(petEventKindFromText(petEventKindText(kind)), kind);
    }
    for (int i = 0; i <= int(LineBucket::rest); ++i) {
        const auto bucket = LineBucket(i);
        EXPECT_EQ(lineBucketFromText(lineBucketText(bucket)), bucket);
    }
    EXPECT_EQ(petEventKindText(PetEventKind::agentNeedsInput), "agent_needs_input");
    EXPECT_EQ(lineBucketText(LineBucket::needsInput), "needsInput");
    // Texts match with their case, and an event's text is not accepted as a bucket's.
    EXPECT_EQ(petEventKindFromText("Agent_Done"), std::nullopt);
    EXPECT_EQ(lineBucketFromText("agent_needs_input"), std::nullopt);
}

TEST(PetPackLookups, WinningReactionRule) {
    struct Rule {
        const char* action;
        std::optional<qint64> priority;
        std::optional<LineBucket> bucket;
    };
    struct Case {
        const char* name;
        std::vector<Rule> rules;
        const char* winner;
        std::optional<LineBucket> bucket;
    };
    // An absent priority counts as 0: it beats -5 and ties with a written 0, and in a tie the
    // earlier rule wins. The bucket comes from the winner alone. In the first case b wins with 100
    // and has no bucket, so the answer is none, although the losing rule a has one.
    const Case cases[] = {
        {"higher priority", {{"a", 10, LineBucket::done}, {"b", 100, std::nullopt}}, "b", std::nullopt},
        {"equal priority keeps file order",
         {{"a", 5, std::nullopt}, {"b", 5, LineBucket::done}},
         "a",
         std::nullopt},
        {"both absent", {{"a", {}, LineBucket::petted}, {"b", {}, std::nullopt}}, "a", LineBucket::petted},
        {"negative below absent",
         {{"a", -5, std::nullopt}, {"b", {}, LineBucket::rest}},
         "b",
         LineBucket::rest},
        {"absent equals zero", {{"a", {}, std::nullopt}, {"b", 0, LineBucket::rest}}, "a", std::nullopt},
    };
    for (const auto& c : cases) {
        PetPack p;
        // This rule comes first and has the highest priority, but is for another event. A lookup
        // that did not compare events would answer "other" and usage in each case.
        p.reactions << PetPack::ReactionRule{PetEventKind::agentRunning, "other", LineBucket::usage, true,
                                             1000};
        for (const auto& r : c.rules) {
            p.reactions << PetPack::ReactionRule{PetEventKind::agentDone, r.action, r.bucket, false,
                                                 r.priority};
        }
        EXPECT_EQ(p.actionID(PetEventKind::agentDone), QString(c.winner)) << c.name;
        EXPECT_EQ(p.lineBucket(PetEventKind::agentDone), c.bucket) << c.name;
    }
    // Without rules both lookups answer with nothing; the pack makes up no default for an event.
    PetPack none;
    EXPECT_EQ(none.actionID(PetEventKind::idle), std::nullopt);
    EXPECT_EQ(none.lineBucket(PetEventKind::idle), std::nullopt);
}

TEST(PetPackLookups, NotifyTakesFirstRuleNotWinner) {
    PetPack p;
    // The two lookups part here: b wins the action with priority 100, while notify reads a, the
    // first rule in the list, whatever its priority.
    p.reactions << PetPack::ReactionRule{PetEventKind::agentDone, "a", std::nullopt, false, 10}
                << PetPack::ReactionRule{PetEventKind::agentDone, "b", std::nullopt, true, 100};
    EXPECT_EQ(p.actionID(PetEventKind::agentDone), "b");
    // The second argument is what an event without a rule gets back, as the next two lines show.
    // Passing true here proves that the false comes from rule a.
    EXPECT_FALSE(p.notify(PetEventKind::agentDone, true));
    EXPECT_TRUE(p.notify(PetEventKind::agentNeedsInput, true));
    EXPECT_FALSE(p.notify(PetEventKind::agentRunning, false));
}

TEST(PetPackLookups, LoopActionAndFrameSet) {
    PetPack p;
    // With neither rules nor actions, the fallback is the plain id "idle".
    EXPECT_EQ(p.loopAction("calm"), "idle");
    EXPECT_FALSE(p.hasLoopRule("calm"));
    p.actions << PetPack::Action{"idle", "idle", "breathe", true, {}, std::nullopt, {}}
              << PetPack::Action{"wave", "wave", "", false, {}, std::nullopt, {}}
              << PetPack::Action{"wave", "wave", "wave_b", false, {}, std::nullopt, {}};
    // The result is a frame set, not an action id: calm has no rule, so idle is taken, and the
    // idle action plays "breathe".
    EXPECT_EQ(p.loopAction("calm"), "breathe");
    EXPECT_EQ(p.frameSet("wave"), "");  // the first action's frame set, as stored
    // An id that no action has is taken as the name of the frame set itself.
    EXPECT_EQ(p.frameSet("jump"), "jump");
    // Of two rules for the same mood the first one counts, so the second must not turn the answer
    // into "breathe".
    p.loops << PetPack::LoopRule{"happy", "dance"} << PetPack::LoopRule{"happy", "idle"};
    EXPECT_TRUE(p.hasLoopRule("happy"));
    EXPECT_FALSE(p.hasLoopRule("Happy"));
    EXPECT_EQ(p.loopAction("happy"), "dance");  // no such action: the id itself
}
