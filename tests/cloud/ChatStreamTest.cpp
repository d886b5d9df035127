/*
 * Drives chatStreamOnce() against a fake server that answers with server-sent events, and checks
 * the pieces handed to the callback, the final result and the request body. Text reaches the
 * callback while the reply is still running, whereas the quota or an error comes with the awaited
 * result. A refusal gives an error before the first piece; a break or time-out midway gives one
 * too, but the pieces already delivered stay. Held-back pieces stop the reply at a chosen point,
 * so that a test can look at the state and then release the rest or move the clock.
 */
#include "CloudFixture.h"
#include "cloud/LLMSettings.h"
#include "support/Await.h"
#include "support/FakeClock.h"

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;
using Piece = FakeHttpServer::Piece;

namespace {

// An event is one "data: " line closed by a blank line. The JSON has to be compact, since a line
// break inside it would split it over several lines.
QByteArray event(const QJsonObject& o) {
    return "data: " + QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n\n";
}

}  // namespace

TEST_F(CloudTest, ChatStreamDeliversPiecesAsTheyArriveAndKeepsTheFinalQuota) {
    // Tokens are mixed with lines that must yield nothing: a comment, "data:" without a blank
    // after the colon, "[DONE]", text that is not JSON, and an error event.
    Reply stream;
    stream.header("Content-Type", "text/event-stream");
    stream.pieces = {
        Piece{": keep-alive comment\n\n" + event({{"token", "你"}})},
        Piece::heldBack(event({{"token", "好"}}) + "data:{\"token\":\"no blank\"}\n" + "data: [DONE]\n\n" +
                        "data: not json\n\n" + event({{"error", "ignored"}})),
        Piece{
            event({{"token", "!"}, {"done", true}, {"quota", QJsonObject{{"conversationsRemaining", 3}}}})}};
    cloud.chatReply = stream;
    api.setToken("s-1");

    QStringList pieces;
    Pending<Result<ChatStreamEnd>> chat(
        api.chatStreamOnce("hi", "calm", "Orvik", "krill", [&](const QString& p) { pieces << p; }));
    ASSERT_TRUE(spinUntil([&] { return pieces.size() == 1; }));
    EXPECT_FALSE(chat.done());  // the first piece is shown before the reply has ended

    // Releases the held-back piece, after which the reply can run to its end.
    cloud.server().proceed();
    ASSERT_TRUE(chat.wait().has_value());
    EXPECT_EQ(pieces, (QStringList{"你", "好", "!"}));  // lines after [DONE] are still read
    EXPECT_EQ(chat.wait()->quota, (QJsonObject{{"conversationsRemaining", 3}}));

    const QJsonObject body = cloud.lastBody("/api/chat");
    EXPECT_EQ(body.value("message").toString(), "hi");
    EXPECT_EQ(body.value("species").toString(), "krill");
    EXPECT_EQ(body.value("token").toString(), "s-1");
    EXPECT_EQ(body.value("userId").toString(), "tester@menubar");
    // No model key is stored and no account token is set here, so both fields are left out instead
    // of being sent empty.
    EXPECT_FALSE(body.contains("llm"));
    EXPECT_FALSE(body.contains("accessToken"));
}

// A quota counts when its event has "done" true and the quota is an object. Each of the four
// events misses one of these: no "done", "done" false, no quota, and a quota that is a string.
TEST_F(CloudTest, ChatStreamQuotaNeedsADoneEventWithAnObject) {
    cloud.chatReply = Reply::sse({R"({"token":"a","quota":{"x":1}})", R"({"done":false,"quota":{"x":2}})",
                                  R"({"done":true})", R"({"done":true,"quota":"3"})"});
    QStringList pieces;
    const auto without =
        await(api.chatStreamOnce("m", "calm", "n", "s", [&](const QString& p) { pieces << p; }));
    ASSERT_TRUE(without.has_value());
    EXPECT_EQ(pieces, QStringList{"a"});
    EXPECT_FALSE(without->quota.has_value());

    // The default fake answer: two pieces, then the final quota; "[DONE]" is skipped.
    cloud.chatReply.reset();
    pieces.clear();
    const auto with =
        await(api.chatStreamOnce("m", "calm", "n", "s", [&](const QString& p) { pieces << p; }));
    ASSERT_TRUE(with.has_value());
    EXPECT_EQ(pieces, (QStringList{"你", "好"}));
    EXPECT_EQ(with->quota, cloud.chatQuota);
}

TEST_F(CloudTest, ChatStreamRefusalsComeBeforeAnyPiece) {
    const struct {
        int status;
        QJsonObject body;
        ChatError::Kind kind;
        // Whether the client still holds its session token afterwards; of these cases,
        // invalidSession and syncRequired drop it.
        bool tokenKept;
    } cases[] = {
        {401, {{"error", "login_required"}}, ChatError::Kind::loginRequired, true},
        {401, {{"error", "expired"}}, ChatError::Kind::invalidSession, false},
        {404, {{"error", "please call /sync first"}}, ChatError::Kind::syncRequired, false},
        {429, {}, ChatError::Kind::rateLimited, true},
        {403, {{"error", "quota_exceeded"}}, ChatError::Kind::quotaExceeded, true},
        {500, {{"message", "upstream down"}}, ChatError::Kind::unavailable, true},
    };
    for (const auto& c : cases) {
        // Set again for each case, because the one before may have dropped it.
        api.setToken("s-1");
        cloud.refuseNext("/api/chat", c.status, c.body);
        int pieces = 0;
        const auto r = await(api.chatStreamOnce("m", "calm", "n", "s", [&](const QString&) { ++pieces; }));
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(r.error().is(ErrorSource::chat, c.kind)) << c.status;
        EXPECT_EQ(api.token().has_value(), c.tokenKept) << c.status;
        EXPECT_EQ(pieces, 0);
    }

    // An error body is read up to the line that passes 4096 characters; what is cut off is not JSON any more.
    const QByteArray longBody = R"({"error":"call /sync",)"
                                "\n" +
                                QByteArray(5000, ' ') + "\n" + R"("pad":1})";
    cloud.server().on("POST", "/api/chat", Reply::bytes(404, longBody, "application/json"));
    EXPECT_TRUE(await(api.chatStreamOnce("m", "c", "n", "s", {}))
                    .error()
                    .is(ErrorSource::chat, ChatError::Kind::unavailable));
    // The counterpart: the JSON is split over two lines but short, so both are read and together
    // they parse.
    cloud.server().on("POST", "/api/chat",
                      Reply::bytes(404,
                                   R"({"error":)"
                                   "\n"
                                   R"("call /sync"})",
                                   "application/json"));
    EXPECT_TRUE(await(api.chatStreamOnce("m", "c", "n", "s", {}))
                    .error()
                    .is(ErrorSource::chat, ChatError::Kind::syncRequired));
}

TEST_F(CloudTest, ChatStreamConnectionClosedMidStreamKeepsDeliveredPieces) {
    cloud.chatReply = Reply::sse({R"({"token":"半"})"}).droppedMidBody();
    QStringList pieces;
    const auto r = await(api.chatStreamOnce("m", "calm", "n", "s", [&](const QString& p) { pieces << p; }));
    ASSERT_FALSE(r.has_value());
    // A connection lost midway is reported as a transport error, not as a chat error.
    EXPECT_EQ(r.error(), (Error{ErrorSource::transport, int(NetError::connectionLost),
                                netErrorText(NetError::connectionLost)}));
    EXPECT_EQ(pieces, QStringList{"半"});
}

TEST_F(CloudTest, StalledChatStreamHitsItsIdleTimeOut) {
    FakeClock clock;
    Reply stalled = Reply::sse({R"({"token":"a"})"});
    // This piece is never released, so the connection stays open while nothing more arrives.
    stalled.pieces.append(Piece::heldBack(event({{"token", "never"}})));
    cloud.chatReply = stalled;

    QStringList pieces;
    Pending<Result<ChatStreamEnd>> chat(
        api.chatStreamOnce("m", "calm", "n", "s", [&](const QString& p) { pieces << p; }));
    ASSERT_TRUE(spinUntil([&] { return pieces.size() == 1; }));
    clock.advance(59s);
    // Lets a time-out that fired too early finish the call; without this the next check could pass
    // just because no event had run.
    QCoreApplication::processEvents();
    EXPECT_FALSE(chat.done());
    // 59 + 1 seconds reach the idle limit of 60.
    clock.advance(1s);
    EXPECT_EQ(chat.wait().error(),
              (Error{ErrorSource::transport, int(NetError::timedOut), netErrorText(NetError::timedOut)}));
    EXPECT_EQ(pieces, QStringList{"a"});
}

TEST_F(CloudTest, ChatStreamCarriesTheUsersOwnModelSettings) {
    // Storing this key is all the set-up the "llm" object needs here; its model and base URL are
    // the provider's defaults.
    KeychainSecret::save("sk-own", KeychainItems::llmService, "chat-api-key-deepseek");
    api.setAccessToken("acc-1");
    // An empty callback is accepted even though the default reply delivers pieces.
    ASSERT_TRUE(await(api.chatStreamOnce("m", "calm", "n", "s", {})).has_value());
    const auto request = cloud.server().last("/api/chat");
    EXPECT_EQ(request.json().value("llm").toObject(),
              (QJsonObject{{"provider", "deepseek"},
                           {"model", "deepseek-chat"},
                           {"baseURL", LLMProviders::defaultBaseURL(LLMProvider::deepSeek)},
                           {"apiKey", "sk-own"}}));
    EXPECT_EQ(request.header("authorization"), "Bearer acc-1");
    EXPECT_EQ(request.json().value("accessToken").toString(), "acc-1");
}
