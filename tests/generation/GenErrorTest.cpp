/*
 * Compares the exact text that errorDescription() returns for errors built with the GenError
 * factory calls, one table row per error, so a change of wording or punctuation fails here.
 */
#include "generation/GenError.h"

#include <gtest/gtest.h>

using namespace orvik;
using PetGenerator::GenError;

TEST(GenError, EveryKindHasItsUserText) {
    // The string is 600 code units long and left(400) below counts code units, so the expected
    // text keeps 200 whole characters; a limit of 400 characters would let all 300 through.
    const QString notes = QStringLiteral("e\u0301").repeated(300);  // 300 characters of two code units each
    // A JSON reply with a throttling code becomes plain advice, while other detail text is
    // appended as it stands.
    const struct {
        GenError error;
        QString text;
    } cases[] = {
        {GenError::submitFailed(R"({"code":"Throttling.RateQuota","message":"slow"})"),
         QStringLiteral("生成请求失败：调用太频繁或额度用尽，请稍后再试。")},
        {GenError::submitFailed(QStringLiteral("全部动作生成失败")),
         QStringLiteral("生成请求失败：全部动作生成失败")},
        {GenError::idleMissing(""), QStringLiteral("待机动画生成失败（满血至少需要 idle）。")},
        {GenError::idleMissing("a | b"), QStringLiteral("待机动画生成失败（满血至少需要 idle）。a | b")},
        {GenError::partialAnimations({"wave", "sleep"}, ""),
         QStringLiteral("部分动作已生成，还缺：wave、sleep。可在「管理我的宠物」里点补全动画。")},
        {GenError::partialAnimations({"wave"}, notes),
         QStringLiteral("部分动作已生成，还缺：wave。可在「管理我的宠物」里点补全动画。\n") +
             notes.left(400)},
        {GenError::of(GenError::Kind::noKey),
         QStringLiteral("暂时无法生成。请确认已登录并开通造宠功能，或稍后再试。")},
        {GenError::of(GenError::Kind::noPack),
         QStringLiteral("缺少 AI 角色包，无法决定这只宠物应该生成哪些动作")},
        {GenError::of(GenError::Kind::neutralFailed), QStringLiteral("无法从图片提取主体")},
        {GenError::of(GenError::Kind::timeout), QStringLiteral("生成超时（视频任务排队过久或网络中断）")},
        {GenError::of(GenError::Kind::bakeEmpty), QStringLiteral("抠帧失败（视频没生成有效帧）")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.text) << c.text.toStdString();
    }
}
