/*
 * Exercises the call that asks a vision model to design a pet pack, from the prompt text to the
 * pack or error that comes back. The helper design() passes image bytes straight to
 * designWithImage, while the last test starts from a path on disk to cover the step from file to
 * bytes. A FakeDashScope plays the service: a test sets its chatContent or chatReply first, makes
 * the call, and then reads the recorded request. Failures are compared by kind through packKind().
 * The tests about waiting also put a FakeClock in place before the call, so that no real time has
 * to pass.
 */
#include "generation/PetPackGeneratorDesign.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "Backdrop.h"
#include "generation/BackdropPhrase.h"
#include "platform/SubjectLift.h"
#include "support/Await.h"
#include "support/FakeClock.h"
#include "support/FakeDashScope.h"
#include "support/TestHttp.h"

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;
using PetPackGenerator::PackError;

namespace {

// The blanks and the newline around the character text are deliberate: the prompt must carry them
// as they are, while the finished pack must hold the trimmed text.
OrvikPersona persona() {
    return OrvikPersona{"custom-mochi", "麻糬", 2, "  傲娇但心软，说话带点鼻音。\n", std::nullopt};
}

// What a vision model writes: its own identity fields, which the designer replaces.
QJsonObject modelPack(QJsonArray actions = {}) {
    // An empty list means the default pair, so this helper cannot build a pack with no actions at
    // all. The pair includes idle because a pack without it is refused.
    if (actions.isEmpty()) {
        actions = {
            QJsonObject{{"id", "idle"},
                        {"label", "待机"},
                        {"loop", true},
                        {"tags", QJsonArray{"idle", "loop"}},
                        {"prompt", "眨眼"}},
            QJsonObject{{"id", "wave"},
                        {"label", "挥手"},
                        {"tags", QJsonArray{"light", "idle-break"}},
                        {"prompt", "挥手"}},
        };
    }
    // Each identity value differs from persona(), so a value that slips through from the model
    // shows up in a comparison. "questions" is a plain string here although PetPack::Generation
    // holds a list, and the answer must still be accepted.
    return {
        {"schemaVersion", 1},
        {"id", "model-id"},
        {"displayName", "模型起的名字"},
        {"tier", 9},
        {"personaPrompt", "模型写的性格"},
        {"generation", QJsonObject{{"source", "model"}, {"style", "s"}, {"brief", "b"}, {"questions", "q"}}},
        {"actions", actions},
        {"autonomousActions", QJsonArray{"wave"}}};
}

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The default style has blanks on both sides to tell the two uses apart: the prompt shows it
// trimmed, the pack's generation record keeps it as given. The image need not be a real picture,
// since these bytes are sent without being decoded.
Result<PetPack> design(const QByteArray& image = "PNGBYTES", const QString& style = QStringLiteral(" 水彩 "),
                       const QStringList& answers = {"忽略手里的杯子"}) {
    return await(PetPackGenerator::designWithImage(test::http().design, persona(), image, style, answers,
                                                   "sk-vision"));
}

// Success and errors from another source both give nullopt, so a comparison with a kind fails for
// them instead of reading a foreign code as a pack error. The cast relies on the code being the
// number of the enum value, which ErrorTextsInCaseOrder checks.
std::optional<PackError::Kind> packKind(const Result<PetPack>& result) {
    if (result.has_value() || !result.error().is(ErrorSource::pack)) {
        return std::nullopt;
    }
    return PackError::Kind(result.error().code);
}

}  // namespace

TEST(PetPackGeneratorDesign, PromptFillsItsPlaces) {
    Backdrop backdrop("green");
    OrvikPersona p = persona();
    // The quote would reveal JSON escaping, and the bracketed word would reveal a second round of
    // filling in, because it looks just like one of the template's own places.
    p.name = QStringLiteral("麻\"糬⟪style⟫");
    p.tier = 3;

    const QString plain = PetPackGenerator::promptForPack(p, "", {});
    EXPECT_TRUE(plain.startsWith(QStringLiteral("你是桌面宠物的动画导演和角色设计师。")));
    EXPECT_TRUE(plain.endsWith(QStringLiteral("\"autonomousActions\": [\"greet\"]\n}")));
    // The character goes in untrimmed, so its own newline is followed by the two of the template.
    // An empty style and an empty answer list are each replaced by a fixed sentence instead of
    // leaving a gap.
    EXPECT_TRUE(plain.contains(QStringLiteral("角色设定：\n") + p.character +
                               QStringLiteral("\n\n风格：用户未指定——严格跟随参考图，禁止擅自添加画风或物种。"
                                              "\n用户问答：\n用户暂未补充偏好。\n\n规则：")));
    EXPECT_TRUE(plain.contains(QStringLiteral("每个 action 的 prompt 要能直接交给图生视频；") +
                               BackdropPhrase::green() + QStringLiteral("；结束回到首帧姿势与造型。")));
    // Inserted as they are: no escaping, and a place name inside a value stays text.
    EXPECT_TRUE(plain.contains(
        QStringLiteral("\"id\": \"custom-mochi\",\n  \"displayName\": \"麻\"糬⟪style⟫\",\n  \"tier\": 3,")));
    EXPECT_TRUE(plain.contains(QStringLiteral("{\"source\":\"ai-upload\",\"style\":\"\",\"brief\"")));

    // The style loses its outer blanks in both places where it appears, and the answers follow one
    // per line in the order given.
    const QString styled = PetPackGenerator::promptForPack(p, " 水彩\n", {"不要帽子", "更可爱"});
    EXPECT_TRUE(styled.contains(QStringLiteral("\n风格：水彩\n用户问答：\n不要帽子\n更可爱\n\n规则：")));
    EXPECT_TRUE(styled.contains(QStringLiteral("{\"source\":\"ai-upload\",\"style\":\"水彩\",\"brief\"")));
}

TEST(PetPackGeneratorDesign, SendsImageAndPromptAndStampsThePersonaOnTheAnswer) {
    Backdrop backdrop("black");
    FakeDashScope dashscope;
    // Models tend to wrap JSON in chatter and a code fence, so the pack has to be found inside the
    // surrounding text.
    dashscope.chatContent =
        QStringLiteral("好的，这是角色包：\n```json\n") + compact(modelPack()) + "\n```\n希望喜欢。";
    // The bytes start like a JPEG, yet they are expected unchanged under the image/png label,
    // which shows that nothing is converted on this path. The blank after \xd8 also ends the hex
    // escape.
    const QByteArray image("\xff\xd8 the file's own bytes, a JPEG");
    const Result<PetPack> pack = design(image);
    ASSERT_TRUE(pack.has_value()) << pack.error().message.toStdString();

    // These values come from persona() and not from the answer, which said "model-id" and tier 9.
    // Only the actions are the model's.
    EXPECT_EQ(pack->id, "custom-mochi");
    EXPECT_EQ(pack->displayName, "麻糬");
    EXPECT_EQ(pack->tier, 2);
    EXPECT_EQ(pack->personaPrompt, "傲娇但心软，说话带点鼻音。");
    // The style keeps its blanks here, unlike in the prompt, and the brief is the trimmed
    // character text.
    EXPECT_EQ(pack->generation,
              (PetPack::Generation{"ai-upload", " 水彩 ", "傲娇但心软，说话带点鼻音。", {"忽略手里的杯子"}}));
    ASSERT_NE(pack->findAction("idle"), nullptr);
    ASSERT_NE(pack->findAction("wave"), nullptr);

    const auto request = dashscope.last(FakeDashScope::chatPath);
    EXPECT_EQ(request.header("authorization"), "Bearer sk-vision");
    EXPECT_EQ(request.header("content-type"), "application/json");
    // The image part stands before the text part, and since JSON arrays compare in order, swapping
    // them fails the test.
    const QJsonArray content{
        QJsonObject{{"type", "image_url"},
                    {"image_url",
                     QJsonObject{{"url", "data:image/png;base64," + QString::fromLatin1(image.toBase64())}}}},
        QJsonObject{{"type", "text"},
                    {"text", PetPackGenerator::promptForPack(persona(), " 水彩 ", {"忽略手里的杯子"})}},
    };
    // The whole body is compared, so an additional field fails as surely as a missing one.
    EXPECT_EQ(request.json(),
              (QJsonObject{{"model", "qwen-vl-max"},
                           {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", content}}}},
                           {"temperature", 0.4}}));
}

TEST(PetPackGeneratorDesign, AnswersWithoutAPackAreInvalidManifest) {
    QJsonObject noIdle = modelPack({QJsonObject{{"id", "wave"}, {"prompt", "挥手"}}});
    // The idle action is complete here. The pack fails all the same, because one entry without an
    // id costs the whole list and idle goes with it.
    QJsonObject oneWithoutId =
        modelPack({QJsonObject{{"id", "idle"}, {"prompt", "眨眼"}}, QJsonObject{{"prompt", "跳"}}});
    const struct {
        const char* name;
        QString content;
    } cases[] = {
        {"closing brace first", "}{"},
        {"no braces", "抱歉，我无法完成。"},
        {"empty answer", ""},
        {"two objects", compact(modelPack()) + compact(modelPack())},
        {"not JSON inside the braces", "{idle: yes}"},
        {"a JSON list inside", "[{}]"},
        {"no idle action", compact(noIdle)},
        {"an action without id drops them all", compact(oneWithoutId)},
    };
    for (const auto& c : cases) {
        FakeDashScope dashscope;
        dashscope.chatContent = c.content;
        EXPECT_EQ(packKind(design()), PackError::Kind::invalidManifest) << c.name;
    }
}

// None of these replies yields an answer text, whereas the cases of invalidManifest had one, even
// if it was empty. An error body counts as no answer also when the HTTP status is 200.
TEST(PetPackGeneratorDesign, NoAnswerIsModelUnavailable) {
    const struct {
        const char* name;
        Reply reply;
    } cases[] = {
        {"error body", FakeDashScope::errorBody(400, "InvalidApiKey", "Invalid API-key provided.")},
        {"error body with a success status", FakeDashScope::errorBody(200, "Arrearage", "欠费")},
        {"not JSON", FakeDashScope::notJson()},
        {"no choices", Reply::json({{"choices", QJsonArray{}}})},
        {"content not text",
         Reply::json(
             {{"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"content", QJsonArray{}}}}}}}})},
        {"dropped", FakeDashScope::chatAnswer(compact(modelPack())).droppedMidBody()},
    };
    for (const auto& c : cases) {
        FakeDashScope dashscope;
        dashscope.chatReply = c.reply;
        EXPECT_EQ(packKind(design()), PackError::Kind::modelUnavailable) << c.name;
        // One request per case shows that a failed call is not repeated, not even after a dropped
        // connection.
        EXPECT_EQ(dashscope.count(FakeDashScope::chatPath), 1) << c.name;
    }
}

TEST(PetPackGeneratorDesign, AStalledAnswerTimesOutOnTheClock) {
    FakeDashScope dashscope;
    FakeClock clock;
    dashscope.chatReply = Reply::stall();
    Pending<Result<PetPack>> pending(
        PetPackGenerator::designWithImage(test::http().design, persona(), "PNG", "", {}, "sk"));
    // Time moves only once the request has arrived, so that the call is really waiting. After 59
    // seconds it must still be pending, and the sixtieth ends it.
    ASSERT_TRUE(dashscope.server().waitForRequests(1));
    clock.advance(59s);
    settle();
    EXPECT_FALSE(pending.done());
    clock.advance(1s);
    EXPECT_EQ(packKind(pending.wait()), PackError::Kind::modelUnavailable);
}

TEST(PetPackGeneratorDesign, ErrorTextsInCaseOrder) {
    const QString texts[] = {"未找到模型 key，无法让 AI 设计宠物动作", "无法读取上传图片",
                             "AI 角色包生成服务不可用", "AI 返回的角色包格式不正确"};
    for (int i = 0; i < 4; ++i) {
        // The position in the list serves as kind, code and text index at once, so reordering the
        // enum without moving the texts fails here.
        const Error e = PackError{PackError::Kind(i)}.toError();
        EXPECT_EQ(e.source, ErrorSource::pack);
        EXPECT_EQ(e.code, i);
        EXPECT_EQ(e.message, texts[i]);
    }
}

TEST(PetPackGeneratorDesign, ACancelledCallIsNoAnswer) {
    FakeDashScope dashscope;
    FakeClock clock;
    dashscope.chatReply = Reply::stall();
    CancelToken token;
    Pending<Result<PetPack>> pending(
        PetPackGenerator::designWithImage(test::http().design, persona(), "PNG", "", {}, "sk", token));
    ASSERT_TRUE(dashscope.server().waitForRequests(1));
    // The clock is never advanced in this test, so the timeout cannot be what ends the call.
    // Cancelling has no kind of its own and is reported as modelUnavailable.
    token.cancel();
    ASSERT_TRUE(spinUntil([&] { return pending.done(); }));
    EXPECT_EQ(packKind(pending.wait()), PackError::Kind::modelUnavailable);
}

TEST(PetPackGeneratorDesign, TheImageGoesAsItsKeyframeElseAsTheFilesOwnBytes) {
    QTemporaryDir dir;
    const QString picture = dir.filePath("pet.png");
    QImage photo(200, 100, QImage::Format_ARGB32);
    photo.fill(Qt::white);
    ASSERT_TRUE(photo.save(picture, "PNG"));
    const QString undecodable = dir.filePath("pet.heic");
    // The length is passed because the first byte is a null, at which a plain conversion would
    // stop. The literal is split after \x18 since the following "f" would otherwise be read as
    // another hex digit.
    const QByteArray junk(
        "\0\0\0\x18"
        "ftypheic not for our decoders",
        32);
    {
        // The enclosing block closes the file, and so flushes it, before a call reads it.
        QFile file(undecodable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(junk);
    }
    const NoSubjectLift lift;
    const QString prefix = QStringLiteral("data:image/png;base64,");
    // Takes the picture back out of the last request. The prefix is checked with EXPECT, because
    // gtest's ASSERT macros need a function that returns void.
    auto sentImage = [&](const FakeDashScope& dashscope) {
        const QJsonObject request = dashscope.last(FakeDashScope::chatPath).json();
        const QString url = request["messages"][0]["content"][0]["image_url"]["url"].toString();
        EXPECT_TRUE(url.startsWith(prefix)) << url.left(40).toStdString();
        return QByteArray::fromBase64(url.mid(prefix.size()).toLatin1());
    };

    {
        FakeDashScope dashscope;
        dashscope.chatContent = compact(modelPack());
        ASSERT_TRUE(
            await(PetPackGenerator::design(test::http().design, persona(), picture, "", {}, "sk", lift))
                .has_value());
        // The file was 200 by 100, so a square of 1024 proves that a prepared keyframe was sent
        // and not the file.
        EXPECT_EQ(QImage::fromData(sentImage(dashscope), "PNG").size(), QSize(1024, 1024));
    }
    {
        FakeDashScope dashscope;
        dashscope.chatContent = compact(modelPack());
        ASSERT_TRUE(
            await(PetPackGenerator::design(test::http().design, persona(), undecodable, "", {}, "sk", lift))
                .has_value());
        // A file that exists but cannot be decoded is no error: its bytes go out unchanged and the
        // design succeeds.
        EXPECT_EQ(sentImage(dashscope), junk);
    }
    {
        FakeDashScope dashscope;
        EXPECT_EQ(packKind(await(PetPackGenerator::design(test::http().design, persona(),
                                                          dir.filePath("gone.png"), "", {}, "sk", lift))),
                  PackError::Kind::imageUnreadable);
        // A missing file fails before anything is sent.
        EXPECT_TRUE(dashscope.server().requests().isEmpty());
    }
}
