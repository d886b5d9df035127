/*
 * Runs the two generation modes, gen and genFull, from start to finish against a fake DashScope
 * service and compares the log lines a user would see. gen animates a pet whose role pack is
 * already saved; genFull first has the model design a pack, saves it, then animates it. ModeBench
 * holds the fake service, the key and the collected lines, and drives each coroutine until it
 * ends. Replies and saved packs must be set up before a mode starts. Beyond the log, the tests
 * look at stored frames, the saved pack and the request counts.
 */
#include "generation/PetGeneratorModes.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "RunBench.h"
#include "pet/PetSceneStill.h"
#include "support/FileSizeLimit.h"
#include "support/PngTexts.h"
#include "support/TestHttp.h"

using namespace orvik;
using namespace orvik::test;

namespace {

// Every video task of the fake service renders the bench's moving clip.
struct ModeBench {
    RunBench bench;
    ScopedEnv key{"DASHSCOPE_API_KEY", "sk-dev"};
    QStringList lines;

    ModeBench() {
        FakeDashScope& d = bench.dashscope;
        d.scriptTask(d.videoTask, {d.videoSucceeded(d.videoTask, bench.goodClip.toString())});
    }
    // Whether the mode made what it was asked for; none when it got stuck.
    std::optional<bool> run(QCoro::Task<bool> mode) {
        // The coroutine moves into Pending, and the wait loop runs until it is done or the wait
        // gives up. Returning nullopt keeps a stuck mode apart from one that finished with false,
        // so a test expecting false cannot pass on a hang.
        Pending<bool> pending(std::move(mode));
        const bool ended = bench.waits.run([&] { return pending.done(); });
        EXPECT_TRUE(ended) << "the mode got stuck";
        return ended ? std::optional<bool>(pending.wait()) : std::nullopt;
    }
    // The returned function keeps a pointer to this bench, so the bench must outlive any mode that
    // logs through it.
    PetGeneratorModes::Log log() {
        return [this](const QString& text) { lines << text; };
    }
};

QJsonObject modelAction(const QString& id, const QString& label) {
    return {{"id", id}, {"label", label}, {"prompt", label}};
}

// The role pack the fake model designs: an idle loop and a wave.
QString twoActionPack() {
    // The id and display name here differ from what the GenFull tests expect to be saved, which
    // shows that the model's own values are not used for them.
    const QJsonObject pack{{"schemaVersion", 1},
                           {"id", "model-id"},
                           {"displayName", "名字"},
                           {"actions", QJsonArray{modelAction("idle", "待机"), modelAction("wave", "挥手")}}};
    return QString::fromUtf8(QJsonDocument(pack).toJson(QJsonDocument::Compact));
}

}  // namespace

TEST(PetGeneratorModes, GenAnimatesASavedPetAndReportsEveryStep) {
    ModeBench m;
    m.bench.save(packOf({"wave", "idle", "alert"}));
    EXPECT_EQ(m.run(PetGeneratorModes::gen(test::http(), {m.bench.image, m.bench.personaId}, m.log())), true);

    // The pack lists wave, idle, alert, but the closing line names them alphabetically.
    EXPECT_EQ(m.lines, (QStringList{"正在分析图片、构图…", "AI 正在逐个生成 3 组动作（约 2–4 分钟）…",
                                    "生成动画 1/3 组…", "生成动画 2/3 组…", "生成动画 3/3 组…",
                                    "正在抠图、对齐成精灵帧…", "完成 ✓（3 组：alert,idle,wave）"}));
    for (const QString name : {"alert", "idle", "wave"}) {
        const QStringList frames = m.bench.frames(name);
        ASSERT_EQ(frames.size(), 60) << name.toStdString();
        QFile first(m.bench.petFile(name + "/" + frames[0]));
        ASSERT_TRUE(first.open(QIODevice::ReadOnly));
        // The embedded description carries the action name and index 000, so a frame filed under
        // the wrong action fails, as does a list that does not start at the first frame.
        const PngTexts texts = readPngTexts(first.readAll());
        EXPECT_TRUE(texts.itxt.value("Description").contains(":custom-run:" + name + ":000"))
            << name.toStdString();
    }

    // The new frames play in the pet scene (ORVIK_SCENE with ORVIK_PERSONA_ID).
    const QString still = m.bench.home.file("scene.png");
    ASSERT_TRUE(writePetSceneStill("calm", still, m.bench.personaId));
    const QImage scene(still);
    ASSERT_FALSE(scene.isNull());
    int visible = 0;
    for (int y = 0; y < scene.height(); ++y) {
        for (int x = 0; x < scene.width(); ++x) {
            // The conditional applies to the whole && expression: a pixel adds 1 only if it is not
            // fully transparent and its red value is above 200.
            visible += qAlpha(scene.pixel(x, y)) > 0 && qRed(scene.pixel(x, y)) > 200 ? 1 : 0;
        }
    }
    EXPECT_GT(visible, 0) << "no pet in " << still.toStdString();
}

TEST(PetGeneratorModes, GenReportsTheRunsError) {
    ModeBench m;
    // No pack was saved for this persona. The error is the only line, so the pack is checked
    // before the first progress message.
    EXPECT_EQ(m.run(PetGeneratorModes::gen(test::http(), {m.bench.image, m.bench.personaId}, m.log())),
              false);
    EXPECT_EQ(m.lines, QStringList{"error: 缺少 AI 角色包，无法决定这只宠物应该生成哪些动作"});
}

TEST(PetGeneratorModes, GenFullDesignsSavesAndAnimatesThePet) {
    ModeBench m;
    m.bench.dashscope.chatContent = twoActionPack();
    // The description arrives in two parts, and the saved brief joins them again with a colon: 傲娇
    // and 橘猫 become 傲娇:橘猫.
    EXPECT_EQ(
        m.run(PetGeneratorModes::genFull(test::http(), {m.bench.image, "咪咪", "傲娇", "橘猫"}, m.log())),
        true);

    // Guards the indexed reads below; the animation lines in between are left to the gen test.
    ASSERT_GE(m.lines.size(), 3);
    EXPECT_EQ(m.lines[0], "① AI 按图+人设设计角色包…");
    EXPECT_EQ(m.lines[1], "② 角色包: 2 个动作 → 逐动作生成动画…");
    EXPECT_EQ(m.lines.last(), "✅ 完成 → ~/.orvik/pets/custom-gentest/");
    EXPECT_TRUE(m.lines.contains("完成 ✓（2 组：idle,wave）"));
    const auto saved = PetPackStore::load("custom-gentest");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->displayName, "咪咪");
    ASSERT_TRUE(saved->generation);
    EXPECT_EQ(saved->generation->brief, "傲娇:橘猫");
    EXPECT_EQ(saved->generation->style, "用户自定义宠物");
}

TEST(PetGeneratorModes, GenFullNeedsThreePartsAndAKey) {
    {
        ModeBench m;
        // The bench's key is set here, so the missing third part alone causes the refusal.
        EXPECT_EQ(m.run(PetGeneratorModes::genFull(test::http(), {m.bench.image, "咪咪"}, m.log())), false);
        EXPECT_EQ(m.lines, QStringList{"参数不足或无 key"});
    }
    {
        ModeBench m;
        // Declared after the bench so that it overrides the bench's key, and destroyed before it.
        // All three parts are given, which leaves the key as the only cause.
        ScopedEnv noKey("DASHSCOPE_API_KEY", std::nullopt);
        EXPECT_EQ(
            m.run(PetGeneratorModes::genFull(test::http(), {m.bench.image, "咪咪", "傲娇橘猫"}, m.log())),
            false);
        EXPECT_EQ(m.lines, QStringList{"参数不足或无 key"});
        EXPECT_EQ(m.bench.dashscope.count(FakeDashScope::chatPath), 0);
    }
}

TEST(PetGeneratorModes, GenFullReportsAFailedDesign) {
    ModeBench m;
    m.bench.dashscope.chatContent = "这不是角色包";
    // The reply is not JSON, so the run ends after the design step and no ② line appears.
    EXPECT_EQ(m.run(PetGeneratorModes::genFull(test::http(), {m.bench.image, "咪咪", "傲娇橘猫"}, m.log())),
              false);
    EXPECT_EQ(m.lines, (QStringList{"① AI 按图+人设设计角色包…", "失败: AI 返回的角色包格式不正确"}));
}

// The renders are paid for: a pack that cannot be kept (the disk is full) stops the run before the first one
// is asked for, and the run says why.
TEST(PetGeneratorModes, GenFullOnAFullDiskStopsBeforeItAsksForARender) {
    ModeBench m;
    m.bench.dashscope.chatContent = twoActionPack();
    // Starts empty because the bench and the run's early steps must still be able to write files;
    // the log callback switches the limit on.
    std::optional<FileSizeLimit> full;
    const auto log = m.log();
    const auto made = m.run(PetGeneratorModes::genFull(
        test::http(), {m.bench.image, "咪咪", "傲娇橘猫"}, [&](const QString& text) {
            log(text);
            // The ① line is logged before the model is asked, so the limit is already active when
            // the designed pack is saved.
            if (text.startsWith("①")) {  // the design comes next
                full.emplace(64);
            }
        }));
    // If the ① text changed, the limit would never start; this stops the test instead of letting
    // it judge a run with a normal disk.
    ASSERT_TRUE(full && full->ok());
    // Lifted before the checks so that they run without the limit.
    full.reset();
    EXPECT_EQ(made, false);
    ASSERT_EQ(m.lines.size(), 2) << m.lines.join(" | ").toStdString();
    EXPECT_TRUE(m.lines[1].startsWith("失败: 角色包无法保存（磁盘可能已满），没有开始生成动画"))
        << m.lines[1].toStdString();
    EXPECT_EQ(m.bench.dashscope.count(FakeDashScope::chatPath), 1) << "the pack was designed";
    EXPECT_EQ(m.bench.dashscope.count(FakeDashScope::videoPath), 0);
    EXPECT_EQ(m.bench.dashscope.count(FakeDashScope::imageEditPath), 0);
    // A failed save must not leave a pack behind that loads.
    EXPECT_FALSE(PetPackStore::load("custom-gentest"));
}
