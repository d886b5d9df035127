/*
 * Runs the personalize mode against a fake DashScope, first directly and then as a developer mode
 * chosen from the environment. A message meets the key check, then a gate; only a message that
 * passes the gate costs a chat call, whose JSON answer becomes a patch and an addendum. The key in
 * the process environment and the fake's prepared answer steer each run, so both are set before it
 * starts.
 */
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
    // Waits for the task to end, so the lambda's reference to lines stays valid and the list is
    // complete on return.
    await(
        PersonalizeTestMode::run(test::http().general, message, [&](const QString& line) { lines << line; }));
    return lines;
}

}  // namespace

TEST(PersonalizeTestMode, ReportsTheGateThePatchAndTheAddendum) {
    TempHome home;
    FakeDashScope dashscope;
    {
        // Lives only in this block; the key set after it serves the remaining calls.
        ScopedEnv noKey("DASHSCOPE_API_KEY", std::nullopt);
        EXPECT_EQ(report("叫我老板"), QStringList{"[PT] 无 key\n"});
    }
    ScopedEnv key("DASHSCOPE_API_KEY", "sk-test");

    // Fields left out of the answer print as "-" in the patch line. The relationship shows up only
    // in the addendum.
    dashscope.chatContent = R"({"userTitle":"老板","relationship":"搭子","confirm":"好的老板"})";
    EXPECT_EQ(report("叫我老板"),
              QStringList({"[PT] 闸门命中=true\n",
                           "[PT] 补丁: tone=- userTitle=老板 selfName=- proactivity=- confirm=好的老板\n",
                           "[PT] 合成 addendum:\n【用户亲自定下的个性化设定，务必严格遵守】\n"
                           "· 你称呼用户为「老板」。\n· 你和用户的关系：搭子。\n"}));

    EXPECT_EQ(report("今天天气不错"), QStringList({"[PT] 闸门命中=false\n", "[PT] 无改动（普通聊天）\n"}));
    // Still 1 after three reports: neither the run without a key nor the message stopped at the
    // gate reached the chat service.
    EXPECT_EQ(dashscope.count(FakeDashScope::chatPath), 1);
}

TEST(PersonalizeTestMode, RunsAsADeveloperModeAndEnds) {
    TempHome home;
    FakeDashScope dashscope;
    ScopedEnv key("DASHSCOPE_API_KEY", "sk-test");
    QProcessEnvironment env;
    // The leading space is deliberate: the last assertion expects it unchanged in the request's
    // second message.
    env.insert("ORVIK_PERSONALIZE_TEST", " 叫我老板");
    // An empty object is a valid answer that changes nothing, so the mode reports no change and
    // ends with 0.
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

// A call that fails is no answer, least of all "no change": the mode says that it failed and ends with 1.
TEST(PersonalizeTestMode, AFailedCallIsToldApartFromNoChange) {
    TempHome home;
    FakeDashScope dashscope;
    ScopedEnv key("DASHSCOPE_API_KEY", "sk-test");
    using Reply = FakeDashScope::Reply;
    const struct {
        const char* name;
        std::optional<Reply> reply;  // none: DashScope cannot be reached
        QString failure;             // how the failure line goes on
    } cases[] = {
        {"unreachable", std::nullopt, ""},
        {"a refused key",
         Reply::json(401, {{"code", "InvalidApiKey"}, {"message", "Invalid API-key provided."}}),
         "the service answered without a reply: "},
        {"a body that is not JSON", Reply::bytes(502, "<html>Bad Gateway</html>", "text/html"),
         "the answer is not JSON"},
        {"a model answer that is no patch", FakeDashScope::chatAnswer("好的老板"),
         "the model's answer is not a JSON object"},
    };
    for (const auto& c : cases) {
        // Declared outside the if so that the override lasts for the whole iteration and is undone
        // before the next case.
        std::optional<ScopedEnv> away;
        if (!c.reply) {
            away.emplace("ORVIK_DASHSCOPE_URL", "http://127.0.0.1:9");
        }
        dashscope.chatReply = c.reply;
        QProcessEnvironment env;
        env.insert("ORVIK_PERSONALIZE_TEST", "叫我老板");
        const auto selection = selectDevMode(env);
        ASSERT_TRUE(selection);

        StderrCapture err;
        std::optional<int> exitCode;
        DevModeRunner::run(test::http(), *selection, [&](int code) { exitCode = code; });
        ASSERT_TRUE(spinUntil([&] { return exitCode.has_value(); })) << c.name;
        EXPECT_EQ(*exitCode, 1) << c.name;
        // Dropping empty parts removes the piece after the final newline, so last() is the failure
        // line.
        const QStringList lines = QString::fromUtf8(err.text()).split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty()) << c.name;
        // The gate passed, so the failure comes from the call after it.
        EXPECT_EQ(lines.first(), "[PT] 闸门命中=true") << c.name;
        EXPECT_TRUE(lines.last().startsWith("[PT] 调用失败: " + c.failure))
            << c.name << ": " << err.text().data();
        EXPECT_FALSE(err.text().contains("无改动")) << c.name;
    }
}
