/*
 * Runs the generator of a pet's fallback lines against a temporary home, a clock the test holds
 * and a fake model server that counts requests. The parser is checked alone on a table of replies;
 * the other tests go through ensure(), which returns a stored pack when it is usable and otherwise
 * asks the model and writes the answer to lines.json. A stale pack is returned first and replaced
 * in the background. Such a refresh is listed in refreshing() until it ends, so a test that starts
 * one waits for that list to empty before it looks at the file.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>

#include "companion/LinePackGenerator.h"
#include "platform/Files.h"
#include "support/Await.h"
#include "support/FakeClock.h"
#include "support/FakeDashScope.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"
#include "support/TestHttp.h"

using namespace orvik;
using namespace orvik::test;

namespace {

// All seven keys are present, because a reply that lacks one does not parse; digest, usage and
// reflect may be empty. The lines differ from those the tests store themselves, so a line tells
// which pack it came from.
const char* kModelPack =
    R"({"done":["好耶"],"needsInput":["来拍板"],"petted":["嘿嘿"],"digest":[],"usage":[],"reflect":[],"rest":["歇歇"]})";

// One done line is enough to make a pack usable, so ensure() can return it without asking the
// model.
LinePack packWithDone(const QString& line) {
    LinePack pack;
    pack.done = {line};
    return pack;
}

// Each test starts with a key in the environment and a server that answers with kModelPack; a test
// changes textContent for another text, or textReply for a whole other answer.
class LinePackGeneratorTest : public ::testing::Test {
protected:
    LinePackGeneratorTest() { dashscope.textContent = QString::fromUtf8(kModelPack); }

    // Writes the pet's own lines.json, last changed `secondsAgo` before the clock's now.
    void storePack(const LinePack& pack, qint64 secondsAgo) {
        const QString path = home.write(".orvik/pets/p/lines.json", pack.encode());
        // The time is set after the content is written, since writing would move it to the
        // present. setFileTime needs an open file, and ReadWrite opens it without cutting the
        // content.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(clock.now().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    }
    // Counts from the start of the test, so a test that has already caused requests compares with
    // a number taken before its own step.
    int generations() const { return dashscope.count(FakeDashScope::textPath); }
    // The list of running refreshes is static: one left running would reach into the next case or
    // test.
    void waitForRefreshes() {
        ASSERT_TRUE(spinUntil([] { return LinePackGenerator::refreshing().isEmpty(); }));
    }

    TempHome home;
    FakeClock clock;
    FakeDashScope dashscope;
    ScopedEnv key{"DASHSCOPE_API_KEY", "sk-test"};
    OrvikPersona persona{"p", "咪咪", 2, "傲娇橘猫", std::nullopt};
};

}  // namespace

// With the braces in the wrong order there is nothing to cut: in "} 先闭后开 {" the last closing brace
// comes before the first opening one.
TEST(LinePackGeneratorParse, CutsFromTheFirstOpeningToTheLastClosingBrace) {
    const QString pack = QString::fromUtf8(kModelPack);
    const struct {
        QString reply;
        bool parsed;
    } cases[] = {
        {pack, true},
        {"好的，这是台词：\n" + pack + "\n希望你喜欢。", true},
        {"好的：" + pack + " 完 }", false},  // the last "}" ends the cut, prose and all
        {"```json\n" + pack + "\n```", true},
        {"} 先闭后开 {", false},
        {"没有 JSON", false},
        {R"({"done":["a"]})", false},  // six keys missing
        {"", false},
    };
    for (const auto& c : cases) {
        const auto parsed = LinePackGenerator::parse(c.reply);
        EXPECT_EQ(parsed.has_value(), c.parsed) << c.reply.toStdString();
        if (parsed) {
            // rest is the last key of the pack, so finding its line shows that the cut reached the
            // end of the object.
            EXPECT_EQ(parsed->rest, QStringList{"歇歇"});
        }
    }
}

TEST_F(LinePackGeneratorTest, GeneratesWhenNoUsablePackIsStoredAndWritesIt) {
    // Stored with age 0, so only its content can make ensure() generate: a digest line alone does
    // not make a pack usable.
    LinePack onlyDigest;
    onlyDigest.digest = {"早"};
    storePack(onlyDigest, 0);

    const auto pack = await(LinePackGenerator::ensure(test::http().general, persona, false));
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->petted, QStringList{"嘿嘿"});
    EXPECT_EQ(LinePackStore::load("p"), pack) << "written to the pet's lines.json";

    const auto request = dashscope.last(FakeDashScope::textPath);
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test");
    const QJsonObject body = request.json();
    EXPECT_EQ(body.value("model"), "qwen-turbo");
    // Compared as a whole object, so an additional parameter fails the test too.
    EXPECT_EQ(body.value("parameters"), QJsonObject({{"result_format", "message"}}));
    const QString prompt = body["input"]["messages"][0]["content"].toString();
    // Only the two ends of the prompt are fixed: the start shows where the persona's description
    // goes in, the end that the sample JSON closes the prompt.
    EXPECT_TRUE(prompt.startsWith("你在为一只桌面宠物写「离线兜底台词」。角色设定：傲娇橘猫\n这只宠物"))
        << prompt.toStdString();
    EXPECT_TRUE(prompt.endsWith(R"(起来走走等建议"]})")) << prompt.toStdString();
}

TEST_F(LinePackGeneratorTest, FailuresGiveNoPackAndWriteNothing) {
    const struct {
        const char* name;
        std::optional<FakeDashScope::Reply> reply;
        QString content;
    } cases[] = {
        {"a pack without done, needsInput or petted lines",
         {},
         R"({"done":[],"needsInput":[],"petted":[],"digest":["早"],"usage":[],"reflect":[],"rest":[]})"},
        {"a reply without JSON", {}, "抱歉，我写不出来"},
        {"an error answer without output",
         FakeDashScope::Reply::json(400, {{"code", "InvalidParameter"}}),
         {}},
        {"the older text form", FakeDashScope::Reply::json({{"output", QJsonObject{{"text", "无"}}}}), {}},
    };
    for (const auto& c : cases) {
        // A row sets either a whole reply or only the text of a normal one; both are assigned each
        // time so that nothing stays from the row before.
        dashscope.textReply = c.reply;
        dashscope.textContent = c.content;
        EXPECT_EQ(await(LinePackGenerator::ensure(test::http().general, persona, true)), std::nullopt)
            << c.name;
        // The home is shared by all rows, so a file written by an earlier row would show here as
        // well.
        EXPECT_FALSE(QFile::exists(home.file(".orvik/pets/p/lines.json"))) << c.name;
    }

    // The same form as in the last row, now with a pack in it: that row failed because of its
    // text, not because of the form.
    dashscope.textReply = FakeDashScope::Reply::json({{"output", QJsonObject{{"text", kModelPack}}}});
    EXPECT_TRUE(await(LinePackGenerator::ensure(test::http().general, persona, true)))
        << "the text form is read too";

    ScopedEnv noKey("DASHSCOPE_API_KEY", std::nullopt);
    const int before = generations();
    // Another pet is used because the success just above wrote a pack for "p", which would be
    // returned without needing a key. "q" has nothing stored, so only a request could give it a
    // pack.
    EXPECT_EQ(await(LinePackGenerator::ensure(test::http().general,
                                              OrvikPersona{"q", "q", 2, "", std::nullopt}, false)),
              std::nullopt);
    EXPECT_EQ(generations(), before) << "no key, no request";
}

TEST_F(LinePackGeneratorTest, AStalePackIsReturnedAtOnceAndRefreshedOnceInTheBackground) {
    const struct {
        qint64 age;
        int refreshes;
    } cases[] = {
        {LinePackGenerator::kMaxAgeSeconds, 0},      // exactly seven days is still fresh
        {LinePackGenerator::kMaxAgeSeconds + 1, 1},  // one second more is stale
    };
    // The refresh's answer waits until the test lets it go: each call waits for the keychain's thread, and
    // the refresh must still be running when the second call comes.
    FakeDashScope::Reply held = FakeDashScope::textAnswer(dashscope.textContent);
    // The whole body becomes the held piece and the plain body is emptied, so the answer cannot be
    // complete before proceed().
    held.pieces = {FakeHttpServer::Piece::heldBack(held.body)};
    held.body.clear();
    dashscope.textReply = held;
    for (const auto& c : cases) {
        // Rewritten for each row, as a refresh replaces the file and its time.
        storePack(packWithDone("旧"), c.age);
        const int before = generations();

        // Two calls while the refresh runs start one refresh between them.
        for (int call = 0; call < 2; ++call) {
            const auto pack = await(LinePackGenerator::ensure(test::http().general, persona, false));
            ASSERT_TRUE(pack);
            EXPECT_EQ(pack->done, QStringList{"旧"}) << "the stored pack comes back at once";
        }
        // Checked while the answer is still held; after proceed() the refresh may end at any
        // moment and leave the list.
        EXPECT_EQ(LinePackGenerator::refreshing().contains("p"), c.refreshes == 1) << c.age;
        // The request must have arrived before proceed(), or there would be no held answer to
        // release. For the fresh row 0 == 0 holds at once.
        ASSERT_TRUE(spinUntil([&] { return generations() - before == c.refreshes; })) << c.age;
        dashscope.server().proceed();
        waitForRefreshes();
        // Counted again once no refresh is running, to catch a second request that came after the
        // first count.
        EXPECT_EQ(generations() - before, c.refreshes) << c.age;
        EXPECT_EQ(LinePackStore::load("p")->done, c.refreshes ? QStringList{"好耶"} : QStringList{"旧"});
    }
}

TEST_F(LinePackGeneratorTest, NoRefreshWithoutAKey) {
    // Twice the limit is well past stale, so the missing key is the only reason for no refresh,
    // and the old pack is still returned.
    storePack(packWithDone("旧"), LinePackGenerator::kMaxAgeSeconds * 2);
    ScopedEnv noKey("DASHSCOPE_API_KEY", std::nullopt);
    EXPECT_EQ(await(LinePackGenerator::ensure(test::http().general, persona, false))->done,
              QStringList{"旧"});
    EXPECT_TRUE(LinePackGenerator::refreshing().isEmpty());
    EXPECT_EQ(generations(), 0);
}
