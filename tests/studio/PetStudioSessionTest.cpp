#include <gtest/gtest.h>

#include <QSysInfo>

#include "jobs/PetGenJobs.h"
#include "platform/BuildInfo.h"
#include "studio/PetStudioSession.h"
#include "support/TempHome.h"

using namespace orvik;

TEST(PetStudioSession, ResolveStyleKeepsAPickThatTheGuideMostlyRepeats) {
    const struct {
        const char* picked;
        const char* brief;
        bool hasPick;
        const char* expected;
    } cases[] = {
        {"水彩", " 像素风 ", false, "像素风"},
        {" 水彩 ", "  ", true, "水彩"},
        {"", "像素风", true, "像素风"},
        {"水彩", "", false, "水彩"},
        // 4 of the guide's 5 distinct characters are in the pick: exactly 0.8 keeps it.
        {"柔和水彩画风", "柔和水彩风格", true, "柔和水彩画风"},
        // 3 of 4 switch.
        {"水彩画风", "水彩插图", true, "水彩插图"},
        // Repeats count once: 2 distinct characters, both in the pick.
        {"水彩", "水水彩彩", true, "水彩"},
        // A family emoji is one character: 4 of 5, where code points would give 4 of 8.
        {"猫狗鸟鱼", "👨‍👩‍👧猫狗鸟鱼", true, "猫狗鸟鱼"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PetStudioSession::resolveStyle(QString::fromUtf8(c.picked), QString::fromUtf8(c.brief),
                                                 c.hasPick),
                  QString::fromUtf8(c.expected))
            << c.picked << " / " << c.brief;
    }
}

TEST(PetStudioSession, StylesRefreshUnlessTheStyleIsBlankOrKeepsThePhoto) {
    EXPECT_TRUE(PetStudioSession::shouldAutoRefreshStyles(" 水彩 "));
    for (const char* style : {"", " \n", "请保持原样", "忠实参考图的像素风"}) {
        EXPECT_FALSE(PetStudioSession::shouldAutoRefreshStyles(QString::fromUtf8(style))) << style;
    }
}

class PetStudioDiagnostics : public ::testing::Test {
protected:
    PetStudioDiagnostics() {
        // Complete sets made out of order, and one that is still short of frames.
        for (const char* set : {"wave", "alert", "idle"}) {
            for (int i = 0; i < PetGenJobs::kMinCompleteFrames; ++i) {
                home.write(QStringLiteral(".orvik/pets/custom-a/%1/%2.png").arg(set).arg(i), "png");
            }
        }
        home.write(".orvik/pets/custom-a/sleep/0.png", "png");
    }

    static QString header(const char* phase, const char* mode) {
        return QStringLiteral("OrvikPal 诊断信息\n版本: ") + BuildInfo::version() + " (build " +
               BuildInfo::build() + ")  " + QSysInfo::prettyProductName() + "\n阶段: " + phase +
               "  模式: " + mode + "\n";
    }

    test::TempHome home;
};

TEST_F(PetStudioDiagnostics, FiveLinesWithoutCheckpointOrErrors) {
    PetStudioSession::DiagnosticsState state;
    state.phase = PetStudioPhase::chatting;
    state.selectedPersonaId = "custom-a";
    state.errorText = "";
    state.genError = "";
    EXPECT_EQ(PetStudioSession::diagnosticsText(state),
              header("chatting", "create") + "宠物: custom-a\n已完成动作: alert, idle, wave");

    state.selectedPersonaId = "orvik";
    EXPECT_EQ(PetStudioSession::diagnosticsText(state),
              header("chatting", "create") + "宠物: orvik\n已完成动作: 无");
}

TEST_F(PetStudioDiagnostics, EditModeReportsTheEditedPetWithCheckpointAndErrors) {
    PetGenCheckpoint checkpoint;
    checkpoint.fingerprint = "fp";
    checkpoint.personaId = "custom-a";
    checkpoint.stage = "pack_done";
    PetGenJobs::save(checkpoint);

    PetStudioSession::DiagnosticsState state;
    state.phase = PetStudioPhase::failed;
    state.mode = PetStudioMode::edit;
    state.editPersonaId = "custom-a";
    state.selectedPersonaId = "orvik";
    state.errorText = "引导失败";
    state.genError = "生成超时";
    EXPECT_EQ(
        PetStudioSession::diagnosticsText(state),
        header("failed", "edit") +
            "宠物: custom-a\n已完成动作: alert, idle, wave\n检查点: stage=pack_done\n会话错误: 引导失败\n"
            "生成错误: 生成超时");

    // A checkpoint that is not one leaves its line out.
    home.write(".orvik/pets/custom-a/checkpoint.json", R"({"stage":"pack_done"})");
    state.errorText.reset();
    EXPECT_EQ(PetStudioSession::diagnosticsText(state),
              header("failed", "edit") + "宠物: custom-a\n已完成动作: alert, idle, wave\n生成错误: 生成超时");
}
