/*
 * Follows a chat message on its way to a change in the pet's settings. A trigger-word test decides
 * whether the model is asked at all, its JSON answer is decoded into a Patch, and a patch that
 * changes nothing counts as no patch. detect() gives the same empty result for a failed call and
 * for no change, while ask() keeps the two apart. A fake server supplies the answers and records
 * the requests, so what was sent is checked too.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "companion/PersonalizationBrain.h"
#include "support/Await.h"
#include "support/FakeDashScope.h"
#include "support/ScopedEnv.h"
#include "support/StderrCapture.h"
#include "support/TestHttp.h"

using namespace orvik;
using namespace orvik::test;
using Patch = PersonalizationBrain::Patch;

TEST(PersonalizationBrain, OnlyTriggerWordsLookLikeARequest) {
    const struct {
        const char* message;
        bool request;
    } cases[] = {
        {"今天天气不错", false},
        {"以后叫我老板", true},
        {"你好凶", true},              // one character is enough
        {"帮我扮一下猫", true},        // the last word of the list
        {"what is your tone", false},  // no English words
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PersonalizationBrain::looksLikeRequest(QString::fromUtf8(c.message)), c.request)
            << c.message;
    }
}

// The summary sets its own order: proactivity is assigned first here but printed after tone. Notes
// are left out, and a profile with no set field gives a placeholder, which also ends the system
// prompt checked further down.
TEST(PersonalizationBrain, SummaryNamesTheSetFieldsInOrder) {
    EXPECT_EQ(PersonalizationBrain::currentSummary(PetProfile{}), "（暂无）");
    PetProfile profile;
    profile.proactivity = "少打扰";
    profile.tone = "温柔";
    profile.extraNotes = {"爱喝茶"};
    EXPECT_EQ(PersonalizationBrain::currentSummary(profile), "语气=温柔，主动性=少打扰");
}

// An empty string is no change, and confirm alone does not count even when it holds text.
TEST(PersonalizationBrain, PatchDecodingAndChange) {
    EXPECT_FALSE(Patch{}.hasChange());
    EXPECT_FALSE((Patch{.tone = "", .confirm = "好"}.hasChange()));
    EXPECT_TRUE(Patch{.addNote = "多夸我"}.hasChange());

    // Null is read as an absent field and the unknown key x is skipped, so one set field remains.
    // A value of the wrong type fails the whole patch, and the error names its key.
    const auto decoded = Patch::fromJson({{"userTitle", "老板"}, {"selfName", QJsonValue::Null}, {"x", 1}});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, Patch{.userTitle = "老板"});
    const auto numeric = Patch::fromJson({{"tone", 3}});
    ASSERT_FALSE(numeric);
    EXPECT_TRUE(numeric.error().message.contains("tone"));
}

// DashScope cannot be reached: a failed call, not a message without a change.
TEST(PersonalizationBrain, AnUnreachableServiceIsAFailedCall) {
    ScopedEnv away("ORVIK_DASHSCOPE_URL", "http://127.0.0.1:9");
    StderrCapture err;
    const auto asked =
        await(PersonalizationBrain::ask(test::http().general, "叫我老板", PetProfile{}, "sk-test"));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(err.text().startsWith("[PERSONALIZE] failed: ")) << err.text().data();
}

TEST(PersonalizationBrain, DetectAsksTheModelOnlyForRequests) {
    FakeDashScope dashscope;
    using Reply = FakeDashScope::Reply;
    const struct {
        const char* name;
        const char* message;
        std::optional<Reply> reply;  // none: chatAnswer(content)
        QString content;
        std::optional<Patch> patch;
        bool logged;
        bool failed;  // ask() tells a failed call from no change
    } cases[] = {
        {"title and confirmation",
         "以后叫我老板",
         {},
         R"({"userTitle":"老板","confirm":"好的老板"})",
         Patch{.userTitle = "老板", .confirm = "好的老板"},
         false,
         false},
        {"not a request after all", "记住这个", {}, "{}", std::nullopt, false, false},
        {"an empty tone is no change", "语气温柔点", {}, R"({"tone":""})", std::nullopt, false, false},
        {"a numeric tone", "语气温柔点", {}, R"({"tone":5})", std::nullopt, true, true},
        {"content that is not JSON", "叫我老板", {}, "好的老板", std::nullopt, true, true},
        {"an error answer has no choices",
         "叫我老板",
         Reply::json(401, {{"code", "InvalidApiKey"}}),
         {},
         std::nullopt,
         false,
         true},
        {"a body that is not JSON",
         "叫我老板",
         Reply::bytes(502, "<html>Bad Gateway</html>", "text/html"),
         {},
         std::nullopt,
         true,
         true},
        {"a connection lost half-way",
         "叫我老板",
         FakeDashScope::chatAnswer("{}").droppedMidBody(),
         {},
         std::nullopt,
         true,
         true},
    };
    // Each row goes through detect() and then ask(). The log is checked between the two, so
    // c.logged speaks for detect() alone. Reply and content are both assigned every time, so
    // nothing carries over from the row before.
    for (const auto& c : cases) {
        dashscope.chatReply = c.reply;
        dashscope.chatContent = c.content;
        StderrCapture err;
        const auto patch = await(PersonalizationBrain::detect(
            test::http().general, QString::fromUtf8(c.message), PetProfile{}, "sk-test"));
        EXPECT_EQ(patch, c.patch) << c.name;
        EXPECT_EQ(err.text().startsWith("[PERSONALIZE] failed: "), c.logged)
            << c.name << ": " << err.text().data();
        const auto asked = await(PersonalizationBrain::ask(test::http().general, QString::fromUtf8(c.message),
                                                           PetProfile{}, "sk-test"));
        EXPECT_EQ(!asked, c.failed) << c.name;
        if (asked) {
            EXPECT_EQ(*asked, c.patch) << c.name;
        }
    }

    // This is the request ask() sent for the table's final row, so the user text expected below is
    // that row's message. A new last row with another message would break the check.
    const auto request = dashscope.last(FakeDashScope::chatPath);
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test");
    const QJsonObject body = request.json();
    EXPECT_EQ(body.value("model"), "qwen-turbo");
    EXPECT_EQ(body.value("response_format"), QJsonObject({{"type", "json_object"}}));
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(1), QJsonObject({{"role", "user"}, {"content", "叫我老板"}}));
    const QString system = messages.at(0).toObject().value("content").toString();
    EXPECT_TRUE(system.startsWith("你是宠物个性化设置解析器。")) << system.toStdString();
    EXPECT_TRUE(system.endsWith("\n当前已有设定: （暂无）")) << system.toStdString();

    // The table has already sent requests, so only the difference counts. The empty result alone
    // would prove little, because detect() returns it after a failed call too.
    const int before = dashscope.count(FakeDashScope::chatPath);
    EXPECT_EQ(
        await(PersonalizationBrain::detect(test::http().general, "今天天气不错", PetProfile{}, "sk-test")),
        std::nullopt);
    EXPECT_EQ(dashscope.count(FakeDashScope::chatPath), before) << "no trigger word, no request";
}
