#include <gtest/gtest.h>

#include "app/DevModeRunner.h"
#include "app/PersonalizeTestMode.h"
#include "support/Await.h"
#include "support/FakeDashScope.h"
#include "support/ScopedEnv.h"
#include "support/StderrCapture.h"
#include "support/TempHome.h"
#include "support/TestHttp.h"

using namespace orvik;
using namespace orvik::test;

namespace {

QStringList report(const QString& message) {
    QStringList lines;
    await(
        PersonalizeTestMode::run(test::http().general, message, [&](const QString& line) { lines << line; }));
    return lines;
}

}  // namespace

TEST(PersonalizeTestMode, ReportsTheGateThePatchAndTheAddendum) {
    TempHome home;
    FakeDashScope dashscope;
    {
        ScopedEnv noKey("DASHSCOPE_API_KEY", std::nullopt);
        EXPECT_EQ(report("叫我老板"), QStringList{"[PT] 无 key\n"});
    }
    ScopedEnv key("DASHSCOPE_API_KEY", "sk-test");

    dashscope.chatContent = R"({"userTitle":"老板","relationship":"搭子","confirm":"好的老板"})";
    EXPECT_EQ(report("叫我老板"),
              QStringList({"[PT] 闸门命中=true\n",
                           "[PT] 补丁: tone=- userTitle=老板 selfName=- proactivity=- confirm=好的老板\n",
                           "[PT] 合成 addendum:\n【用户亲自定下的个性化设定，务必严格遵守】\n"
                           "· 你称呼用户为「老板」。\n· 你和用户的关系：搭子。\n"}));

    EXPECT_EQ(report("今天天气不错"), QStringList({"[PT] 闸门命中=false\n", "[PT] 无改动（普通聊天）\n"}));
    EXPECT_EQ(dashscope.count(FakeDashScope::chatPath), 1);
}

TEST(PersonalizeTestMode, RunsAsADeveloperModeAndEnds) {
    TempHome home;
    FakeDashScope dashscope;
    ScopedEnv key("DASHSCOPE_API_KEY", "sk-test");
    QProcessEnvironment env;
    env.insert("ORVIK_PERSONALIZE_TEST", " 叫我老板");
    dashscope.chatContent = "{}";
    const auto selection = selectDevMode(env);
    ASSERT_TRUE(selection);

    StderrCapture err;
    std::optional<int> exitCode;
    DevModeRunner::run(test::http(), *selection, [&](int code) { exitCode = code; });
    ASSERT_TRUE(spinUntil([&] { return exitCode.has_value(); }));
    EXPECT_EQ(*exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(err.text()), "[PT] 闸门命中=true\n[PT] 无改动（普通聊天）\n");
    EXPECT_EQ(dashscope.last(FakeDashScope::chatPath).json()["messages"][1]["content"], " 叫我老板");
}
