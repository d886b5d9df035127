/*
 * Checks the reactions a pet shows without the cloud. react() takes a batch of signals and, both
 * optional, a pack of lines and a pet pack; the first agent signal with a known status decides the
 * event. The event's defaults give the action, the notify flag and the list to draw from, and a
 * matching rule of the pet pack changes them. The line is then drawn at random from that list, so
 * the table uses lists of one line and a separate test covers the draw.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSet>

#include "companion/LocalBrain.h"
#include "platform/Random.h"

using namespace orvik;

namespace {

// Takes any JSON value, so that a status that is not a string can be tried too.
QJsonObject agent(const QJsonValue& status) {
    return QJsonObject{{"kind", "agent"}, {"provider", "claude"}, {"status", status}};
}

// One line per list leaves the random draw a single outcome, and each line names the list it came
// from.
LinePack pack() {
    LinePack p;
    p.done = {"完成了"};
    p.needsInput = {"等你拍板"};
    p.petted = {"蹭蹭"};
    p.rest = {"歇一会"};
    return p;
}

// Without a bucket the event keeps its default list: the agentDone rule below sets none and still
// gives "完成了".
PetPack::ReactionRule rule(PetEventKind event, const QString& action, std::optional<LineBucket> bucket,
                           bool notify, std::optional<qint64> priority = std::nullopt) {
    return PetPack::ReactionRule{event, action, bucket, notify, priority};
}

}  // namespace

TEST(LocalBrain, ReactionTable) {
    PetPack petPack;
    petPack.actions = {PetPack::Action{"cheer", "欢呼", "cheer_frames", false, {}, std::nullopt, {}}};
    // The rules differ from the defaults on purpose: done no longer notifies, running does, and
    // needs_input draws from rest. "ghost_action" is missing from the actions above, so it has no
    // frame set to map to.
    petPack.reactions = {
        rule(PetEventKind::agentDone, "cheer", std::nullopt, false),
        rule(PetEventKind::agentNeedsInput, "ghost_action", LineBucket::rest, true),
        rule(PetEventKind::agentRunning, "cheer", std::nullopt, true),
    };
    // A pet pack that is present but has no rules must react like no pet pack at all.
    PetPack emptyRules;

    struct Case {
        const char* name;
        QList<QJsonObject> batch;
        std::optional<LinePack> lines;
        std::optional<PetPack> petPack;
        // Its values are, in order, the action, the notify flag, the line and the event. R{}
        // stands for no reaction.
        LocalBrain::Reaction expected;
    };
    using R = LocalBrain::Reaction;
    // Two rows show how the batch is read: "Done" is skipped because case counts, so the "done"
    // after it decides; with running before done, running decides, and the later done adds neither
    // its line nor its notification.
    const Case cases[] = {
        {"no signals", {}, pack(), std::nullopt, R{}},
        {"hook payloads without kind agent",
         {QJsonObject{{"hook_event_name", "Stop"}, {"status", "done"}},
          QJsonObject{{"kind", "perm"}, {"status", "done"}},
          QJsonObject{{"kind", QJsonArray{"agent"}}, {"status", "done"}}, QJsonObject{}},
         pack(),
         std::nullopt,
         R{}},
        {"status not a string", {agent(1), agent(QJsonValue::Null)}, pack(), std::nullopt, R{}},
        {"unknown status then done",
         {agent("Done"), agent("done")},
         pack(),
         std::nullopt,
         R{"celebrate", true, "完成了", PetEventKind::agentDone}},
        {"running before done",
         {agent("running"), agent("done")},
         pack(),
         std::nullopt,
         R{"greet", false, "", PetEventKind::agentRunning}},
        {"needs input without packs",
         {agent("needs_input")},
         std::nullopt,
         std::nullopt,
         R{"alert", true, "", PetEventKind::agentNeedsInput}},
        {"empty done list",
         {agent("done")},
         LinePack{},
         std::nullopt,
         R{"celebrate", true, "", PetEventKind::agentDone}},
        {"pet pack action mapped to its frame set, notify from rule",
         {agent("done")},
         pack(),
         petPack,
         R{"cheer_frames", false, "完成了", PetEventKind::agentDone}},
        {"unknown action id played as is, bucket from rule",
         {agent("needs_input")},
         pack(),
         petPack,
         R{"ghost_action", true, "歇一会", PetEventKind::agentNeedsInput}},
        {"running notify from rule, still no line",
         {agent("running")},
         pack(),
         petPack,
         R{"cheer_frames", true, "", PetEventKind::agentRunning}},
        {"pet pack without rules keeps defaults",
         {agent("done")},
         pack(),
         emptyRules,
         R{"celebrate", true, "完成了", PetEventKind::agentDone}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocalBrain::react(c.batch, c.lines, c.petPack), c.expected) << c.name;
    }
}

TEST(LocalBrain, LinesAreDrawnFromTheWholeList) {
    // A fixed seed makes each run draw the same lines. With three lines and 200 even draws,
    // missing one has a chance of about 3 × (2/3)^200, so a gap means that part of the list is
    // never drawn.
    Random::seed(7);
    LinePack p;
    p.done = {"a", "b", "c"};
    p.petted = {"x", "y"};
    QSet<QString> done;
    QSet<QString> petted;
    for (int i = 0; i < 200; ++i) {
        done.insert(LocalBrain::react({agent("done")}, p, std::nullopt).line);
        petted.insert(LocalBrain::pettedLine(p));
    }
    // The generator is shared by the whole process, so the seed is taken back before other tests
    // draw from it.
    Random::reset();
    EXPECT_EQ(done, (QSet<QString>{"a", "b", "c"}));
    EXPECT_EQ(petted, (QSet<QString>{"x", "y"}));
    // No pack and an empty petted list both give an empty string, so a caller needs no separate
    // check before drawing.
    EXPECT_EQ(LocalBrain::pettedLine(std::nullopt), "");
    EXPECT_EQ(LocalBrain::pettedLine(LinePack{}), "");
}

TEST(LocalBrain, MoodCaptions) {
    // Two moods may share a caption, as sleepy and dreamy do. A mood that is not known comes back
    // unchanged: "Happy" with a capital is one, and so are the empty string and the dash.
    const std::pair<const char*, const char*> cases[] = {
        {"happy", "心情不错"},
        {"hype", "兴高采烈"},
        {"hungry", "肚子空了"},
        {"sleepy", "困了"},
        {"dreamy", "困了"},
        {"lonely", "想你理理它"},
        {"calm", "平静"},
        {"focused", "安静陪着"},
        {"Happy", "Happy"},
        {"", ""},
        {"—", "—"},
    };
    for (const auto& [mood, caption] : cases) {
        EXPECT_EQ(LocalBrain::moodCaption(QString::fromUtf8(mood)), QString::fromUtf8(caption)) << mood;
    }
}
