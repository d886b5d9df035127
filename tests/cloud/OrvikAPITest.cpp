/*
 * Drives OrvikAPI over real HTTP against the fake cloud and checks both directions: the JSON
 * envelope and headers the server saw, and the value or error the caller got back. Most tests set
 * a reply or a refusal on the server, await one call and then look at the recorded request. The
 * session token held by the client is the shared state to watch, since a sync installs it and
 * certain refusals drop it. Time-outs run on a fake clock, and the last tests use replies that are
 * huge, slow or never finished to show that a call still ends within limits.
 */
#include <QFile>
#include <QFileInfo>

#include "CloudFixture.h"
#include "cloud/LLMSettings.h"
#include "platform/Files.h"
#include "platform/PrivateTempDir.h"
#include "support/Await.h"
#include "support/EndlessHttpServer.h"
#include "support/FakeClock.h"
#include "support/FixedTokenSource.h"
#include "support/PeakMemory.h"
#include "support/TestHttp.h"

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

TEST(OrvikAPIConfig, ResolvesBaseAndUserIdFromTheEnvironment) {
    // Starts from an empty environment, so variables set on the machine running the tests cannot
    // influence the result.
    auto env = [](std::initializer_list<std::pair<const char*, const char*>> vars) {
        QProcessEnvironment e;
        for (const auto& [k, v] : vars) {
            e.insert(QString::fromUtf8(k), QString::fromUtf8(v));
        }
        return e;
    };
    // Surrounding white space goes first and then the closing slash, so paths such as "/api/sync"
    // can be appended without doubling it.
    EXPECT_EQ(OrvikAPIConfig::resolveBase(env({{"ORVIKPAL_API_URL", "  http://127.0.0.1:9/v1/ \n"}})),
              "http://127.0.0.1:9/v1");
    // All closing slashes are dropped, not just one.
    EXPECT_EQ(OrvikAPIConfig::resolveBase(env({{"ORVIK_API_URL", "https://x.test//"}})), "https://x.test");
    // The first variable that is present wins even when blank.
    EXPECT_EQ(
        OrvikAPIConfig::resolveBase(env({{"ORVIKPAL_API_URL", ""}, {"ORVIK_API_URL", "https://x.test"}})),
        "");
    EXPECT_EQ(OrvikAPIConfig::resolveBase(env({})), OrvikAPIConfig::builtInBase());

    EXPECT_EQ(OrvikAPIConfig::resolveUserId(env({{"ORVIK_USER_ID", " dev-7 "}})), "dev-7");
    // The blank first variable hides "bob" here too, but a blank user id is not used as it stands:
    // a generated one takes its place.
    const QString fallback =
        OrvikAPIConfig::resolveUserId(env({{"ORVIKPAL_USER_ID", "  "}, {"ORVIK_USER_ID", "bob"}}));
    EXPECT_TRUE(fallback.endsWith("@menubar")) << fallback.toStdString();
    // Being longer than the suffix means that some name stands in front of "@menubar".
    EXPECT_GT(fallback.size(), QString("@menubar").size());
}

TEST_F(CloudTest, EnvelopeCarriesIdentityTokensPersonaAndBearer) {
    // Nothing set: only the user id, no bearer.
    ASSERT_TRUE(
        await(api.post("/api/signal", {{"signals", QJsonArray{}}, {"userId", "spoofed"}})).has_value());
    // The caller's own "userId" of "spoofed" was overwritten: identity comes from the client,
    // whatever the fields passed to post say.
    auto seen = cloud.server().last("/api/signal");
    EXPECT_EQ(seen.json(), (QJsonObject{{"signals", QJsonArray{}}, {"userId", "tester@menubar"}}));
    EXPECT_FALSE(seen.hasHeader("authorization"));
    EXPECT_EQ(seen.header("content-type"), "application/json");

    // Without a token source the field's access token is used; with one, the source alone decides.
    FixedTokenSource source;
    api.setToken("s-9");
    api.setAccessToken("field-token");
    api.setPersonaDict(QJsonObject{{"id", "orvik"}, {"name", "Orvik"}, {"tier", 1}, {"character", "calm"}});
    ASSERT_TRUE(await(api.post("/api/signal", {})).has_value());
    seen = cloud.server().last("/api/signal");
    EXPECT_EQ(seen.header("authorization"), "Bearer field-token");
    // The session token travels in the body as "token". The access token appears twice, as the
    // bearer header and as "accessToken".
    EXPECT_EQ(seen.json().value("token").toString(), "s-9");
    EXPECT_EQ(seen.json().value("accessToken").toString(), "field-token");
    EXPECT_EQ(seen.json().value("persona").toObject().value("tier").toInt(), 1);
    // The model settings are sent only when the third argument of post asks for them, as the job
    // event below does.
    EXPECT_FALSE(seen.json().contains("llm"));

    // The source has no token yet, and "field-token" is still set. Falling back to it would send a
    // signed-out user's old credentials.
    api.setTokenSource(&source);
    ASSERT_TRUE(await(api.post("/api/signal", {})).has_value());
    EXPECT_FALSE(cloud.server().last("/api/signal").hasHeader("authorization")) << "signed out";
    source.token = "source-token";
    LLMSettings::setProvider(LLMProvider::ark);
    // The payload needs no stored key here, because choosing ark is enough to produce an "llm"
    // object.
    cloud.server().on("POST", "/api/pet/job-event", Reply::json({}));
    ASSERT_TRUE(await(api.post("/api/pet/job-event", {{"event", "x"}}, true)).has_value());
    seen = cloud.server().last("/api/pet/job-event");
    EXPECT_EQ(seen.header("authorization"), "Bearer source-token");
    EXPECT_EQ(seen.json().value("accessToken").toString(), "source-token");
    EXPECT_EQ(seen.json().value("llm").toObject().value("provider").toString(), "ark");
    // Two posts were made since the source was attached. One question per request also means that
    // header and body cannot carry different tokens.
    EXPECT_EQ(source.asked, 2) << "asked once per request";
    // The source is a local object and the client belongs to the fixture, which outlives it, so
    // the pointer is taken back before the source is destroyed.
    api.setTokenSource(nullptr);
}

TEST_F(CloudTest, RefusalsMapToChatErrorsAndPetPathsKeepTheServerText) {
    // Each row pairs a refusal with the error expected from it and with whether the session token
    // survives. Pet paths keep the server's text for failures such as 403 and 500, but a 401 there
    // is still read as a session or sign-in problem. An empty message carries no text worth
    // showing, so "/api/pet/line" with 500 and "" becomes the general "unavailable".
    const struct {
        const char* path;
        int status;
        QJsonObject body;
        std::optional<ChatError::Kind> chat;  // else an "OrvikAPI.pet" error with the status and `text`
        const char* text;
        bool tokenKept;
    } cases[] = {
        {"/api/interaction",
         401,
         {{"error", "invalid_access_token"}},
         ChatError::Kind::invalidSession,
         "",
         false},
        {"/api/interaction", 401, {{"error", "login_required"}}, ChatError::Kind::loginRequired, "", true},
        {"/api/interaction",
         404,
         {{"error", "unknown session, call /sync"}},
         ChatError::Kind::syncRequired,
         "",
         false},
        {"/api/signal", 500, {{"message", "boom"}}, ChatError::Kind::unavailable, "", true},
        {"/api/pet/pack", 500, {{"message", "排队中"}}, std::nullopt, "排队中", true},
        {"/api/pet/stylize",
         403,
         {{"error", "entitlement_required"}},
         std::nullopt,
         "entitlement_required",
         true},
        {"/api/pet/guide", 401, {{"message", "x"}}, ChatError::Kind::invalidSession, "", false},
        {"/api/pet/guide", 401, {{"error", "login_required"}}, ChatError::Kind::loginRequired, "", true},
        {"/api/pet/line", 500, {{"message", ""}}, ChatError::Kind::unavailable, "", true},
    };
    for (const auto& c : cases) {
        // Set again for every row, since an earlier refusal may have dropped it and the check at
        // the end would then prove nothing.
        api.setToken("s-1");
        cloud.refuseNext(c.path, c.status, c.body);
        const Result<QByteArray> r = await(api.post(c.path, {}));
        ASSERT_FALSE(r.has_value()) << c.path;
        if (c.chat) {
            EXPECT_TRUE(r.error().is(ErrorSource::chat, *c.chat)) << c.path << " " << c.status;
        } else {
            EXPECT_EQ(r.error(), (Error{ErrorSource::petService, c.status, QString::fromUtf8(c.text)}))
                << c.path;
        }
        // An invalid session or a demand to sync means the server no longer knows the token, so it
        // is dropped. "login_required" concerns the account, and a 500 says nothing about the
        // session, so both keep it.
        EXPECT_EQ(api.token().has_value(), c.tokenKept) << c.path << " " << c.status;
    }

    // A 2xx with an empty body is returned as empty bytes.
    cloud.server().on("POST", "/api/empty", Reply::bytes(204, ""));
    const auto empty = await(api.post("/api/empty", {}));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
}

TEST_F(CloudTest, ConnectionFailuresNameTheirTimeOutAndTheServiceInChinese) {
    // Must exist before the calls start, so that their time-outs are measured on it and pass
    // without real waiting.
    FakeClock clock;
    cloud.server().on("POST", "/api/interaction", Reply::stall());
    cloud.server().on("POST", "/api/pet/pack", Reply::stall());

    Pending<Result<StateResp>> interact(api.interact("feed"));
    // The clock may move only once the request has reached the server. Advancing earlier could use
    // up the time before the call has begun to count it.
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/interaction") == 1; }));
    clock.advance(60s);
    const Error timedOut = interact.wait().error();
    EXPECT_EQ(timedOut, (Error{ErrorSource::petService, int(NetError::timedOut),
                               "请求超时（60s）。网络不稳或服务端生图排队过久，请重试。"}));

    Pending<Result<QByteArray>> pack(api.post("/api/pet/pack", {}));
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/pet/pack") == 1; }));
    // Tests the limit from both sides: after 299 s the call is still open, and one more second
    // ends it. Running the event loop in between gives a time-out that came too early the chance
    // to show itself.
    clock.advance(299s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(pack.done());
    clock.advance(1s);
    EXPECT_EQ(pack.wait().error().message, "请求超时（300s）。网络不稳或服务端生图排队过久，请重试。");

    // The status is 200 but the connection drops during the body. The call must report a lost
    // connection and not hand on the part that arrived.
    cloud.server().on("POST", "/api/signal", Reply::bytes(200, QByteArray(2000, '{')).droppedMidBody());
    EXPECT_EQ(
        await(api.post("/api/signal", {})).error(),
        (Error{ErrorSource::petService, int(NetError::connectionLost), "网络不可用，请检查连接后重试。"}));

    // Relies on nothing listening on port 1 of this machine, so the connection is refused at once.
    OrvikAPI nowhere(test::http(), "http://127.0.0.1:1", "u");
    EXPECT_EQ(await(nowhere.sync()).error(),
              (Error{ErrorSource::petService, int(NetError::cannotConnect), "连不上造宠服务，请稍后重试。"}));

    // An empty base gives a relative address that the HTTP client refuses as a connection failure.
    OrvikAPI blank(test::http(), "", "u");
    const Error bad = await(blank.sync()).error();
    EXPECT_EQ(bad.source, ErrorSource::petService);
    EXPECT_EQ(bad.code, int(NetError::badAddress));
}

TEST_F(CloudTest, SyncKeepsTheSessionTokenAndRetriesOnceAfterASessionRefusal) {
    auto first = await(api.sync());
    ASSERT_TRUE(first.has_value()) << first.error().message.toStdString();
    EXPECT_EQ(first->token, "s-1");
    EXPECT_EQ(first->quota.conversationsRemaining, 9);
    EXPECT_EQ(first->state.needs.belly, 80);
    EXPECT_EQ(api.token(), "s-1");
    // A client without a token leaves the member out of the first sync instead of sending an empty
    // one.
    EXPECT_FALSE(cloud.lastBody("/api/sync").contains("token"));

    // Invalid session: the retry goes out without the stale token and installs the new one.
    cloud.refuseNext("/api/sync", 401, {{"error", "invalid_access_token"}});
    ASSERT_TRUE(await(api.sync()).has_value());
    const auto syncs = cloud.requests("/api/sync");
    // Request 0 is the first sync, 1 the refused one with "s-1" and 2 its retry without a token.
    ASSERT_EQ(syncs.size(), 3);
    EXPECT_EQ(syncs[1].json().value("token").toString(), "s-1");
    EXPECT_FALSE(syncs[2].json().contains("token"));
    EXPECT_EQ(api.token(), "s-2");

    // Two sync-required answers: one retry, then the error.
    cloud.refuseNext("/api/sync", 404, {{"error", "call /sync"}}, 2);
    EXPECT_TRUE(await(api.sync()).error().is(ErrorSource::chat, ChatError::Kind::syncRequired));
    EXPECT_EQ(cloud.count("/api/sync"), 5);
    EXPECT_FALSE(api.token().has_value());

    // Sign-in required is not repeated.
    cloud.refuseNext("/api/sync", 401, {{"error", "login_required"}});
    EXPECT_TRUE(await(api.sync()).error().is(ErrorSource::chat, ChatError::Kind::loginRequired));
    EXPECT_EQ(cloud.count("/api/sync"), 6);
}

TEST_F(CloudTest, StrictDecodingFailuresKeepTheToken) {
    // The server accepts this sync and issues a token, but the reply cannot be decoded. The old
    // token must stay, so nothing from a half-understood reply may be installed before decoding
    // succeeds.
    api.setToken("s-old");
    cloud.quota = QJsonObject{{"conversationsRemaining", 1}};  // "interactionsRemaining" missing
    const auto sync = await(api.sync());
    ASSERT_FALSE(sync.has_value());
    EXPECT_EQ(sync.error().source, ErrorSource::decoding);
    EXPECT_EQ(api.token(), "s-old");
    EXPECT_EQ(cloud.count("/api/sync"), 1);  // a decoding failure is not repeated

    // An explicit null for "petGenLimit" is accepted and read as no limit given, unlike a required
    // member that is missing.
    cloud.quota = QJsonObject{
        {"conversationsRemaining", 1}, {"interactionsRemaining", 2}, {"petGenLimit", QJsonValue()}};
    // Text where a number is expected fails the whole reply; it is not quietly read as zero.
    cloud.needs.insert("bond", "high");
    EXPECT_EQ(await(api.interact("feed")).error().source, ErrorSource::decoding);
    cloud.needs.insert("bond", 3);
    const auto state = await(api.interact("sleep"));
    ASSERT_TRUE(state.has_value());
    EXPECT_FALSE(state->quota.petGenLimit.has_value());
    EXPECT_EQ(cloud.lastBody("/api/interaction").value("type").toString(), "sleep");
}

TEST_F(CloudTest, PetLineGuideAndPackAnswers) {
    // Empty name, soul and topics are left out of the request, so its body is just the kind and
    // the user id.
    ASSERT_EQ(await(api.petLine("birth", "", "", {})).value(), "line for birth");
    EXPECT_EQ(cloud.lastBody("/api/pet/line"),
              (QJsonObject{{"kind", "birth"}, {"userId", "tester@menubar"}}));
    ASSERT_TRUE(await(api.petLine("usage", "Momo", "soul", {"a", "b"})).has_value());
    EXPECT_EQ(cloud.lastBody("/api/pet/line").value("topics").toArray().size(), 2);
    // The HTTP call succeeds, but an empty line is useless to the caller and is reported as
    // "unavailable".
    cloud.server().on("POST", "/api/pet/line", Reply::json({{"line", ""}}));
    EXPECT_TRUE(
        await(api.petLine("birth", "", "", {})).error().is(ErrorSource::chat, ChatError::Kind::unavailable));

    const QJsonArray messages{QJsonObject{{"role", "user"}, {"content", "hi"}}};
    ASSERT_EQ(await(api.petGuide("create", messages, std::nullopt, false)).value(), "告诉我它的名字吧");
    EXPECT_FALSE(cloud.lastBody("/api/pet/guide").contains("imageDataUrl"));
    EXPECT_EQ(cloud.lastBody("/api/pet/guide").value("messages").toArray(), messages);
    // These replies all arrive with status 200 and still end as service errors with code 502, a
    // code the client sets itself. A message that is present but empty is passed on as empty text,
    // while a body that is not JSON at all gives the fixed word "guide_failed".
    const struct {
        QByteArray body;
        const char* text;
    } guides[] = {
        {R"({"reply":"","message":""})", ""}, {R"({"error":"busy"})", "busy"}, {"not json", "guide_failed"}};
    for (const auto& g : guides) {
        cloud.server().on("POST", "/api/pet/guide", Reply::bytes(200, g.body));
        EXPECT_EQ(await(api.petGuide("edit", {}, QString("data:x"), true)).error(),
                  (Error{ErrorSource::service, 502, QString::fromUtf8(g.text)}));
    }
    // The optional picture was absent from the request of the first call and is present once a
    // value is passed.
    EXPECT_EQ(cloud.lastBody("/api/pet/guide").value("imageDataUrl").toString(), "data:x");

    const auto pack = await(api.petPack("data:img", "pixel", "Momo", "kind", "custom-1", {"跳舞", "睡觉"}));
    ASSERT_TRUE(pack.has_value());
    EXPECT_EQ(pack->value("id").toString(), "custom-1");
    EXPECT_EQ(cloud.lastBody("/api/pet/pack").value("answers").toArray(), (QJsonArray{"跳舞", "睡觉"}));
    // An empty pack object is a valid answer. What is checked is that "pack" is an object, which
    // is why the text "nope" below fails.
    cloud.server().on("POST", "/api/pet/pack", Reply::json({{"pack", QJsonObject{}}}));
    EXPECT_TRUE(await(api.petPack("", "", "", "", "", {})).has_value());
    cloud.server().on("POST", "/api/pet/pack", Reply::json({{"pack", "nope"}}));
    EXPECT_EQ(await(api.petPack("", "", "", "", "", {})).error(),
              (Error{ErrorSource::service, 502, "pack_failed"}));
}

TEST_F(CloudTest, StylizeWritesInlineOrFetchedPicturesButNeverAnErrorPage) {
    const auto inlined = await(api.petStylize("data:in", "style it", ""));
    ASSERT_TRUE(inlined.has_value());
    EXPECT_TRUE(QFileInfo(*inlined).fileName().startsWith("cloud_"));
    // Copies of the user's photo: only in the user's own temporary folder.
    EXPECT_EQ(QFileInfo(*inlined).absolutePath(), PrivateTempDir::path());
    EXPECT_EQ(*readFile(*inlined), "PNG-BYTES");
    EXPECT_FALSE(cloud.lastBody("/api/pet/stylize").contains("negativePrompt"));
    // The call returns a path to a file that it leaves on disk, so the caller has to remove it.
    QFile::remove(*inlined);

    // An inline picture without "," falls back to the address; the fetch carries no bearer.
    api.setAccessToken("secret-access");
    cloud.server().on("GET", "/img/1.png", Reply::bytes(200, "FETCHED", "image/png"));
    cloud.server().on("POST", "/api/pet/stylize",
                      Reply::json({{"imageDataUrl", "no-comma"}, {"imageUrl", cloud.base() + "/img/1.png"}}));
    const auto fetched = await(api.petStylize("data:in", "p", "blurry"));
    ASSERT_TRUE(fetched.has_value());
    // The prefix tells the two ways apart: "styled_cloud_" for a fetched picture, "cloud_" for an
    // inline one.
    EXPECT_TRUE(QFileInfo(*fetched).fileName().startsWith("styled_cloud_"));
    EXPECT_EQ(QFileInfo(*fetched).absolutePath(), PrivateTempDir::path());
    EXPECT_EQ(*readFile(*fetched), "FETCHED");
    EXPECT_FALSE(cloud.server().last("/img/1.png").hasHeader("authorization"));
    EXPECT_EQ(cloud.lastBody("/api/pet/stylize").value("negativePrompt").toString(), "blurry");
    QFile::remove(*fetched);

    // The error page has a body that could be written to disk as if it were a picture. The status
    // is checked first and becomes the error's code.
    cloud.server().on("GET", "/img/404.png", Reply::bytes(404, "<html>gone</html>", "text/html"));
    cloud.server().on("POST", "/api/pet/stylize", Reply::json({{"imageUrl", cloud.base() + "/img/404.png"}}));
    const auto missing = await(api.petStylize("d", "p", ""));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().source, ErrorSource::petService);
    EXPECT_EQ(missing.error().code, 404);

    // Neither usable: the server's text or the operation's word.
    cloud.server().on("POST", "/api/pet/stylize", Reply::json({{"imageUrl", "file:///etc/passwd"}}));
    EXPECT_EQ(await(api.petStylize("d", "p", "")).error(),
              (Error{ErrorSource::service, 502, "stylize_failed"}));
    // This inline picture does have a comma, but what follows it yields no picture and there is no
    // address to fall back on, so the server's message becomes the error text.
    cloud.server().on("POST", "/api/pet/stylize",
                      Reply::json({{"imageDataUrl", "data:,%%%"}, {"message", "坏图"}}));
    EXPECT_EQ(await(api.petStylize("d", "p", "")).error(), (Error{ErrorSource::service, 502, "坏图"}));
}

TEST_F(CloudTest, SignalsEntitlementsHistoryAndPetUpload) {
    const QJsonArray sent{QJsonObject{{"kind", "done"}}};
    cloud.server().on("POST", "/api/signal",
                      Reply::json({{"events", QJsonArray{QJsonObject{{"say", "hi"}}}}, {"notify", true}}));
    auto answer = await(api.postSignals(sent));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->events.size(), 1);
    EXPECT_TRUE(answer->notify);
    EXPECT_EQ(cloud.lastBody("/api/signal").value("signals").toArray(), sent);
    // Decoding is lenient here, unlike for the sync: the empty object and the number 3 are skipped
    // without failing the reply, and "notify" counts only when it is a real boolean, so "yes"
    // reads as false.
    cloud.server().on("POST", "/api/signal",
                      Reply::json({{"events", QJsonArray{QJsonObject{}, 3}}, {"notify", "yes"}}));
    answer = await(api.postSignals({}));
    EXPECT_TRUE(answer->events.isEmpty());
    EXPECT_FALSE(answer->notify);

    EXPECT_TRUE(await(api.fetchEntitlements())->value("allowed").toBool());
    EXPECT_EQ(await(api.requestEntitlement("image_gen"))->value("requested").toString(), "image_gen");
    // A reply that is valid JSON but not an object is treated as having no entries, not as a
    // failure.
    cloud.server().on("POST", "/api/entitlements", Reply::bytes(200, "[1]"));
    EXPECT_TRUE(await(api.fetchEntitlements())->isEmpty());

    // The middle entry has no "text" and is dropped, so three entries come back as two, in their
    // order.
    cloud.history = QJsonArray{QJsonObject{{"role", "user"}, {"text", "在吗"}}, QJsonObject{{"role", "pet"}},
                               QJsonObject{{"role", "assistant"}, {"text", "在"}}};
    const auto history = await(api.fetchChatHistory("orvik", 80));
    ASSERT_TRUE(history.has_value());
    EXPECT_EQ(*history, (QList<ChatHistoryEntry>{{"user", "在吗"}, {"assistant", "在"}}));
    EXPECT_EQ(cloud.lastBody("/api/chat/history").value("limit").toInt(), 80);

    // Members without a value are left out of "pet", so the server can tell "not given" from
    // "empty".
    EXPECT_TRUE(await(api.putPetCloud("custom-1", std::nullopt, std::nullopt)).has_value());
    EXPECT_EQ(cloud.lastBody("/api/pet/cloud/put").value("pet").toObject(),
              (QJsonObject{{"personaId", "custom-1"}}));
    EXPECT_TRUE(await(api.putPetCloud("custom-1", QString("Momo"), QString(R"({"a":1})"))).has_value());
    // The profile travels as a JSON text inside the JSON body; it is not unpacked into an object.
    EXPECT_EQ(cloud.lastBody("/api/pet/cloud/put").value("pet").toObject().value("profileJson").toString(),
              R"({"a":1})");
}

TEST_F(CloudTest, FakeCloudAsksForASyncWhenTheSessionIsUnknown) {
    cloud.requireSession = true;
    // The server never issued this token, so it answers with a demand to sync. The client drops
    // the token but does not sync by itself within interact; the caller has to do that before
    // trying again.
    api.setToken("s-stale");
    EXPECT_TRUE(await(api.interact("feed")).error().is(ErrorSource::chat, ChatError::Kind::syncRequired));
    EXPECT_FALSE(api.token().has_value());
    ASSERT_TRUE(await(api.sync()).has_value());
    EXPECT_TRUE(await(api.interact("feed")).has_value());
    EXPECT_EQ(cloud.lastBody("/api/interaction").value("token").toString(), cloud.sessions.last());
}

// An answer announced as a gigabyte ends the call at the endpoint's own limit, cleanly and without holding
// it: the server is left with the rest unsent.
TEST_F(CloudTest, AGigabyteAnswerFailsCleanlyWithMemoryBounded) {
    EndlessHttpServer server(EndlessHttpServer::gigabyteLength(), "{\"pad\":\"" + QByteArray(1000, 'x'),
                             256LL << 20);
    OrvikAPI endless(test::http(), server.base(), QStringLiteral("tester@menubar"));
    // Created after the server and the client, so that their own set-up does not count as growth
    // during the call.
    const test::PeakMemory peak;
    const Result<SyncResp> answer = await(endless.sync(), 60s);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, int(NetError::tooLarge)) << answer.error().message.toStdString();
    EXPECT_FALSE(answer.error().message.isEmpty());
    // The bound is 64 MiB, a small part of the gigabyte announced. A client that read on and only
    // discarded the data would fail here even with low memory use.
    EXPECT_LT(server.sent(), 64LL << 20) << "the rest was never asked for";
    // Where the peak cannot be measured the memory check is skipped, and the bound on sent bytes
    // still applies.
    if (peak.ok()) {
        EXPECT_LT(peak.grownBytes(), 48LL << 20);
    }
}

// One byte every 20 s keeps the connection alive but the answer never comes: the call ends at its overall
// deadline instead of stalling the sync for ever.
TEST_F(CloudTest, ATrickledAnswerEndsAtItsDeadline) {
    FakeClock clock;
    Reply trickle;
    trickle.header("Content-Type", "application/json");
    // Sixty bytes at one per 20 s would last 1200 s, longer than the 800 s the loop below can
    // cover, so the reply cannot finish by itself and hide a missing deadline.
    for (int i = 0; i < 60; ++i) {
        trickle.pieces.append(FakeHttpServer::Piece::heldBack(" "));
    }
    cloud.server().on("POST", "/api/sync", trickle);
    Pending<Result<SyncResp>> sync(api.sync());
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/sync") == 1; }));
    int ticks = 0;
    // Each turn moves the clock by 20 s and then releases one byte, so the connection is never
    // silent for longer than that. The limit of 40 turns lets a broken deadline fail the test
    // instead of hanging it.
    while (!sync.done() && ticks < 40) {
        clock.advance(20s);
        cloud.server().proceed();
        spinUntil([&] { return sync.done(); }, 10ms);  // lets the byte reach the client
        ++ticks;
    }
    ASSERT_TRUE(sync.done()) << "still waiting after " << ticks * 20 << " s";
    ASSERT_FALSE(sync.wait());
    EXPECT_EQ(sync.wait().error().code, int(NetError::timedOut));
    // Seven turns at most. The elapsed time is known only in steps of 20 s, so the bound cannot be
    // exact.
    EXPECT_LE(ticks * 20, 140);
}

// A chat stream whose line never ends fails cleanly once the line is past its limit.
TEST_F(CloudTest, AChatLineThatNeverEndsFailsCleanly) {
    // The text has no line break, so the stream reader never sees a complete line and has to keep
    // collecting until its limit stops it.
    EndlessHttpServer server(EndlessHttpServer::untilClosed("text/event-stream"), "data: {\"token\":\"xx",
                             256LL << 20);
    OrvikAPI endless(test::http(), server.base(), QStringLiteral("tester@menubar"));
    int pieces = 0;
    const test::PeakMemory peak;
    const Result<ChatStreamEnd> end =
        await(endless.chatStreamOnce("hi", "calm", "Orvik", "otter", [&](const QString&) { ++pieces; }), 60s);
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error().code, int(NetError::tooLarge)) << end.error().message.toStdString();
    // The unfinished line must not be passed on in part, although it already looks like the start
    // of a token.
    EXPECT_EQ(pieces, 0);
    EXPECT_LT(server.sent(), 64LL << 20);
    if (peak.ok()) {
        EXPECT_LT(peak.grownBytes(), 48LL << 20);
    }
}
