#include "generation/RenderList.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Backdrop.h"
#include "core/Graphemes.h"
#include "generation/BackdropPhrase.h"
#include "support/TempHome.h"

using namespace orvik;
using namespace orvik::test;
using PetGenerator::GeneratedState;

namespace {

// The locks as a model receives them with the black backdrop and no style hint, written out in full here so
// that a changed word fails a test.
const QString identityStart = QStringLiteral(
    "【身份锁·画风锁定·最高优先级】与首帧参考图必须是同一只角色：同一脸型发型、**同一眼镜等配饰**、"
    "同一服装款式与配色、同一比例与线条质感。");
const QString identityEnd =
    QStringLiteral("只改变姿势与表情，禁止换脸、换衣、改画风、增删道具，禁止简化或省略任何一件衣物与配饰。");
const QString anatomy = QStringLiteral(
    "【解剖锁】若主体是人或人形：手必须是人的手、五指清晰、与手腕连接自然，不许画成脚掌或肉团；四肢各只有一条"
    "，"
    "不许多出胳膊或腿，不许穿模断肢多头。");
const QString blackLock = QStringLiteral(
    "【背景锁】纯黑背景（#"
    "000000），背景干净无渐变无杂物，无地面无投影无光晕无暗角。只保留主体本体，不要地面、"
    "不要投影、不要发光光晕、不要暗角渐变。");
const QString blackTail = QStringLiteral(
    " 镜头固定；无画面外框/描边细线；纯黑背景（#000000），背景干净无渐变无杂物，无地面无投影无光晕无暗角；"
    "主体完整在画内；动作结束必须回到与首帧一致的姿势与造型，方便衔接。");
const QString idleClause = QStringLiteral(
    "【待机必须有可见动画】5秒内至少完整眨眼2次，胸口/"
    "肩部呼吸起伏清晰可见（约5–8%幅度），头发或衣角极轻颤动；"
    "禁止完全静止、禁止定格照片感。禁止：挥手、伸手、抬臂、大幅度点头鞠躬、转体、走动、换姿势。无边框。"
    "回到首帧姿势无缝循环。");
const QString locks = identityStart + identityEnd + anatomy + blackLock;

PetPack::Action action(const QString& frameSet, std::optional<QString> prompt, const QString& label = "L",
                       const QStringList& phases = {}) {
    PetPack::Action a;
    a.id = frameSet;
    a.frameSet = frameSet;
    a.label = label;
    a.prompt = std::move(prompt);
    a.phases = phases;
    return a;
}

PetPack packOf(QList<PetPack::Action> actions, std::optional<PetPack::Generation> generation = std::nullopt) {
    PetPack pack;
    pack.id = "p";
    pack.actions = std::move(actions);
    pack.generation = std::move(generation);
    return pack;
}

QStringList frameSets(const QList<GeneratedState>& jobs) {
    QStringList names;
    for (const GeneratedState& job : jobs) {
        names << job.frameSet;
    }
    return names;
}

}  // namespace

TEST(RenderList, JobOrderPutsIdleFirstThenNamesByCodePoint) {
    const struct {
        QStringList in;
        QStringList out;
    } cases[] = {
        {{"walk", "idle", "alert"}, {"idle", "alert", "walk"}},
        // "Idle" is an ordinary name, and capitals sort before lower case.
        {{"walk", "Idle", "alert", "idle"}, {"idle", "Idle", "alert", "walk"}},
        // Code-point order, not UTF-16 order: U+FF5E sorts before U+1F600.
        {{QStringLiteral("\U0001F600"), QStringLiteral("\uFF5E"), "idle"},
         {"idle", QStringLiteral("\uFF5E"), QStringLiteral("\U0001F600")}},
    };
    for (const auto& c : cases) {
        QList<GeneratedState> jobs;
        for (const QString& name : c.in) {
            jobs.append({name, {}, {}, {}});
        }
        std::stable_sort(jobs.begin(), jobs.end(), PetGenerator::runsBefore);
        EXPECT_EQ(frameSets(jobs), c.out);
    }
}

TEST(RenderList, TheFirstActionOfAFrameSetDecidesIt) {
    Backdrop backdrop("black");
    const QList<GeneratedState> jobs = PetGenerator::actionStates(
        "p", packOf({
                 action("wave", std::nullopt),                              // takes "wave" without a job
                 action("wave", QStringLiteral("挥手")),                    // too late
                 action("nod", QStringLiteral("点头"), "", {"a"}),          // empty label: the frame set
                 action("nod", QStringLiteral("摇头"), "second"),           // too late
                 action("blank", QStringLiteral(" \n\t ")),                 // no usable prompt
                 action("blank", QStringLiteral("跳")),                     // too late
                 action("", QStringLiteral("无名")),                        // no frame set
                 action("spin", QStringLiteral("转圈"), " ", {" x ", ""}),  // a label of one blank stays
             }));
    ASSERT_EQ(frameSets(jobs), QStringList({"nod", "spin"}));
    EXPECT_EQ(jobs[0].label, "nod");
    EXPECT_EQ(jobs[0].prompt, locks + QStringLiteral("点头") + blackTail + " ");
    EXPECT_EQ(jobs[0].phases, QStringList({"a"}));
    EXPECT_EQ(jobs[1].label, " ");
    EXPECT_EQ(jobs[1].phases, QStringList({" x ", ""}));  // as the pack holds them
}

TEST(RenderList, ThePackComesFromThePetFolderWhenNoneIsPassed) {
    TempHome home;
    Backdrop backdrop("black");
    EXPECT_TRUE(PetGenerator::actionStates("nobody", std::nullopt).isEmpty());
    home.write(".orvik/pets/mochi/manifest.json",
               R"({"id":"mochi","actions":[{"id":"idle","prompt":"眨眼"},{"id":"walk"}]})");
    const QList<GeneratedState> jobs = PetGenerator::actionStates("mochi", std::nullopt);
    ASSERT_EQ(frameSets(jobs), QStringList({"idle"}));
    EXPECT_EQ(jobs[0].prompt, locks + QStringLiteral("眨眼 ") + idleClause);
    EXPECT_EQ(jobs[0].label, "idle");
}

TEST(RenderList, StyleHintAndUserNotesComeFromTheGeneration) {
    Backdrop backdrop("black");
    const auto generation = [](QString style, QString brief, QStringList questions) {
        return PetPack::Generation{"photo", style, brief, questions};
    };
    const struct {
        std::optional<PetPack::Generation> generation;
        QString between;  // what stands between the locks' start and the action prompt
    } cases[] = {
        {std::nullopt, identityEnd + anatomy + blackLock},
        {generation(" ", "", {}), identityEnd + anatomy + blackLock},
        {generation(" 水彩 ", " 爱吃鱼 ", {" 不要帽子"}),
         QStringLiteral("风格保持「水彩」。") + identityEnd + anatomy + blackLock +
             QStringLiteral(
                 "【用户要求必须维持】爱吃鱼；不要帽子。若要求忽略手中物体/道具，画面中禁止出现该物体。")},
        // An empty question between two others leaves two separators in a row.
        {generation("", "", {"先吃饭", "", "再睡觉"}),
         identityEnd + anatomy + blackLock +
             QStringLiteral(
                 "【用户要求必须维持】先吃饭；；再睡觉。若要求忽略手中物体/道具，画面中禁止出现该物体。")},
    };
    for (const auto& c : cases) {
        const QList<GeneratedState> jobs =
            PetGenerator::actionStates("p", packOf({action("walk", QStringLiteral("走路"))}, c.generation));
        ASSERT_EQ(jobs.size(), 1);
        EXPECT_EQ(jobs[0].prompt, identityStart + c.between + QStringLiteral("走路") + blackTail + " ");
    }
}

TEST(RenderList, PromptPiecesFollowTheFrameSetAndThePhases) {
    Backdrop backdrop("black");
    const QString script = QStringLiteral(
        "【动作脚本】按顺序经过这几个姿态，每一步都要看得出差别：1) 蹲下 2) 跳起 最后回到与首帧一致的姿势。"
        "每个姿态都要做到位，不要含糊过渡。");
    const struct {
        QString prompt;
        QString frameSet;
        QStringList phases;
        QString after;  // what follows the locks
    } cases[] = {
        {" 跳 \n", "jump", {"蹲下", "  ", " 跳起 "}, QStringLiteral("跳") + blackTail + " " + script},
        // One usable phase is no script, but the blank before its place stays.
        {"跳", "jump", {"蹲下", ""}, QStringLiteral("跳") + blackTail + " "},
        // A prompt that already asks for a seamless loop or the first frame gets no camera tail.
        {QStringLiteral("无缝跳"), "jump", {}, QStringLiteral("无缝跳 ")},
        {QStringLiteral("回到首帧"), "jump", {}, QStringLiteral("回到首帧 ")},
        // Idle never gets the camera tail; its clause comes last, after the script.
        {QStringLiteral("呼吸"), "idle", {"蹲下", "跳起"}, QStringLiteral("呼吸 ") + script + idleClause},
        {QStringLiteral("回到首帧"), "idle", {}, QStringLiteral("回到首帧 ") + idleClause},
        // "Idle" is not idle.
        {QStringLiteral("呼吸"), "Idle", {}, QStringLiteral("呼吸") + blackTail + " "},
        // An empty prompt still gets everything that applies.
        {"", "jump", {}, blackTail + " "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            PetGenerator::enforceMotionBudget(c.prompt, c.frameSet, std::nullopt, std::nullopt, c.phases),
            locks + c.after)
            << c.prompt.toStdString() << " / " << c.frameSet.toStdString();
    }
}

TEST(RenderList, LocksMeasure259BlackAnd277GreenCharacters) {
    const struct {
        std::optional<QByteArray> env;
        qsizetype locks;
    } cases[] = {{"black", 259}, {"green", 277}};
    for (const auto& c : cases) {
        Backdrop backdrop(c.env);
        // "首帧" keeps the camera tail out, so only the locks, the prompt and the blank remain.
        const QString prompt =
            PetGenerator::enforceMotionBudget(QStringLiteral("首帧"), "jump", std::nullopt, std::nullopt, {});
        EXPECT_EQ(Graphemes::count(prompt), c.locks + 3);
        EXPECT_TRUE(prompt.contains(BackdropPhrase::current()));
    }
}

TEST(RenderList, ThePromptIsCutTo1200Characters) {
    Backdrop backdrop("black");
    // Each "é" is two code units, so a cut by code units would keep too few characters.
    const QString eAcute = QStringLiteral("e\u0301");
    const QString action = eAcute.repeated(1500 - 259 - 1);
    const QString whole = locks + action + " ";
    ASSERT_EQ(Graphemes::count(whole), 1500);
    const QString prompt = PetGenerator::enforceMotionBudget(action + QStringLiteral("首帧"), "jump",
                                                             std::nullopt, std::nullopt, {});
    EXPECT_EQ(Graphemes::count(prompt), 1200);
    EXPECT_EQ(prompt, Graphemes::left(whole, 1200));
}

TEST(RenderList, TheServerPhraseIsReadForTheLockAndTheTail) {
    Backdrop backdrop("black", QStringLiteral("纯蓝背景"));
    const QString prompt =
        PetGenerator::enforceMotionBudget(QStringLiteral("走"), "walk", std::nullopt, std::nullopt, {});
    EXPECT_TRUE(prompt.contains(QStringLiteral("【背景锁】纯蓝背景。只保留主体本体")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("无画面外框/描边细线；纯蓝背景；主体完整在画内")));
    EXPECT_FALSE(prompt.contains(QStringLiteral("纯黑")));
}
