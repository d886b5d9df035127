/*
 * Checks how an AuthSession decodes token claims, turns stored tokens into account state and
 * decides when to call the token endpoint of a fake cloud. Most tests share one path: put tokens
 * into the keychain, await refreshFromKeychain() so that the session takes them up, call
 * ensureFreshAccessToken(), then compare its answer with the request count and the stored values.
 * Token lifetimes are given in seconds left, so several cases sit on either side of a limit. The
 * session's keychain writes run on a separate call thread, which has to be idle before stored
 * values are checked.
 */
#include <QSignalSpy>

#include "CloudFixture.h"
#include "cloud/AuthSession.h"
#include "support/Await.h"
#include "support/FakeClock.h"
#include "support/TestHttp.h"

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {

// The fake cloud's sign-in server is the token endpoint in force.
class AuthTest : public CloudTest {
protected:
    // Just the issuer is given, so the token address is derived from it as the issuer plus
    // "/token". The refresh is awaited here so that this configuration is in force before a test
    // creates its session.
    AuthTest() {
        cloud.bootstrap = QJsonObject{{"auth", QJsonObject{{"issuer", cloud.issuer()}}}};
        await(config.refresh(cloud.base(), test::http().general));
    }
    // What the keychain holds once the session's saves and removals have run.
    std::optional<QString> storedAccess() const {
        // A save or removal still queued on the call thread would otherwise let this read return
        // the old value.
        SecretBackend::callThread().waitForDone();
        return KeychainSecret::read(KeychainItems::authService, KeychainItems::accessTokenAccount);
    }
    std::optional<QString> storedRefresh() const {
        SecretBackend::callThread().waitForDone();
        return KeychainSecret::read(KeychainItems::authService, KeychainItems::refreshTokenAccount);
    }
    // Tests move this clock with advance(). Exact limits such as 121 against 120 seconds left
    // depend on it not running on by itself.
    FakeClock clock;
};

// Token pieces are base64url without "=" padding, so hand-made payloads get the same form.
QByteArray b64url(const QByteArray& b) {
    return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

}  // namespace

// The payload is the second non-empty piece between the dots. "h..X" leaves "h" and "X", so X is
// read; "..X" leaves X alone in first place, and there is no payload.
TEST(AuthSessionClaims, DecodesOnlyReadablePayloadObjects) {
    // A token that cannot be decoded becomes an empty object, so the comparison fails on an empty
    // string instead of reading an empty optional.
    auto claim = [](const QString& token, const char* key) {
        return AuthSession::decodeClaims(token).value_or(QJsonObject{}).value(key).toString();
    };
    EXPECT_EQ(claim("h." + b64url(R"({"sub":"u-1"})") + ".sig", "sub"), "u-1");
    EXPECT_EQ(claim("h.." + b64url(R"({"sub":"x"})"), "sub"), "x");  // empty pieces are dropped
    // Characters that base64url replaces ("-" and "_") still decode.
    const QByteArray odd = b64url("{\"name\":\"\?\?>>\"}");
    // Guards the sample itself: with neither character in it, the next check would pass without
    // testing the replacement.
    ASSERT_TRUE(odd.contains('_') || odd.contains('-'));
    EXPECT_EQ(claim("h." + odd, "name"), "\?\?>>");
    // In order: no dot at all, the payload in first place, an array instead of an object,
    // characters outside the alphabet, and text that is not JSON.
    for (const QString& bad :
         {QString("onlyone"), QString(".." + b64url(R"({"sub":"x"})")), QString("h." + b64url("[1,2]")),
          QString("h.%%%.s"), QString("h." + b64url("not json"))}) {
        EXPECT_FALSE(AuthSession::decodeClaims(bad).has_value()) << bad.toStdString();
    }
    // "exp" has to be a JSON number and keeps its fraction; the same value as a string gives no
    // expiry.
    EXPECT_EQ(AuthSession::expiry(FakeCloud::makeJwt({{"exp", 1700000000.5}})), 1700000000.5);
    EXPECT_FALSE(AuthSession::expiry(FakeCloud::makeJwt({{"exp", "1700000000"}})).has_value());
}

// The account state follows what the last reload found. An empty keychain means logged out; a
// refresh token alone already counts as logged in, but has no claims to take a name from.
TEST_F(AuthTest, AccountStateFollowsTheStoredTokens) {
    AuthSession empty(test::http().general, &config);
    await(empty.refreshFromKeychain());
    EXPECT_FALSE(empty.isLoggedIn());
    EXPECT_EQ(empty.olAccess(), "none");

    storeRefreshToken("refresh-1");
    AuthSession refreshOnly(test::http().general, &config);
    await(refreshOnly.refreshFromKeychain());
    EXPECT_TRUE(refreshOnly.isLoggedIn());
    EXPECT_FALSE(refreshOnly.displayName().has_value());

    storeAccessToken(FakeCloud::makeJwt({{"sub", "u-7"}}));
    AuthSession session(test::http().general, &config);
    await(session.refreshFromKeychain());
    EXPECT_EQ(session.sub(), "u-7");
    // Without a "name" claim the subject serves as display name; the cases below add a name, and
    // then "Nia" wins.
    EXPECT_EQ(session.displayName(), "u-7");
    EXPECT_FALSE(session.email().has_value());
    EXPECT_FALSE(session.hasProductAccess());

    // Access needs a text that is accepted in mixed and upper case too. Another text, a number or
    // a missing claim gives none; the null value stands for leaving the claim out.
    const struct {
        QJsonValue claim;
        bool access;
    } cases[] = {{"Granted", true}, {"STAFF", true}, {"pending", false}, {1, false}, {QJsonValue(), false}};
    for (const auto& c : cases) {
        QJsonObject claims{{"sub", "u-7"}, {"email", "e@x"}, {"name", "Nia"}};
        if (!c.claim.isNull()) {
            claims.insert("ol_access", c.claim);
        }
        storeAccessToken(FakeCloud::makeJwt(claims));
        await(session.refreshFromKeychain());
        EXPECT_EQ(session.hasProductAccess(), c.access) << c.claim.toVariant().toString().toStdString();
        EXPECT_EQ(session.displayName(), "Nia");
    }

    // Created after the reloads, so it counts just the signal that logout() causes.
    QSignalSpy loggedIn(&session, &AuthSession::isLoggedInChanged);
    session.logout();
    // Checked without waiting: logout() clears the state in memory at once, while the keychain
    // removals may still be queued.
    EXPECT_FALSE(session.isLoggedIn());
    EXPECT_FALSE(session.sub().has_value());
    EXPECT_EQ(session.olAccess(), "none");
    SecretBackend::callThread().waitForDone();
    EXPECT_EQ(keychain.count(), 0);
    EXPECT_EQ(loggedIn.count(), 1);
}

// More than 120 seconds left counts as fresh: with 121 the call answers true without a request,
// with 120 it sends one.
TEST_F(AuthTest, RefreshesOnlyWhenTheTokenIsNearItsEnd) {
    storeRefreshToken("refresh-1");
    AuthSession session(test::http().general, &config);
    await(session.refreshFromKeychain());
    storeAccessToken(FakeCloud::accessToken({{"sub", "u"}}, 121));
    await(session.refreshFromKeychain());
    EXPECT_TRUE(await(session.ensureFreshAccessToken()));
    EXPECT_EQ(cloud.count("/oauth/token"), 0);

    storeAccessToken(FakeCloud::accessToken({{"sub", "u"}}, 120));  // exactly 120 s left is not fresh
    await(session.refreshFromKeychain());
    EXPECT_TRUE(await(session.ensureFreshAccessToken()));
    EXPECT_EQ(cloud.count("/oauth/token"), 1);
    const auto grant = cloud.lastBody("/oauth/token");
    // The whole object is compared, so an extra field in the grant would fail the test as well.
    EXPECT_EQ(grant, (QJsonObject{{"grant_type", "refresh_token"},
                                  {"client_id", "orvikpal"},
                                  {"refresh_token", "refresh-1"}}));
    EXPECT_FALSE(cloud.server().last("/oauth/token").hasHeader("authorization"));
    // The new token has an hour to live, far above the 120 second limit, which is why the next
    // calls must be forced to reach the server.
    EXPECT_EQ(AuthSession::expiry(*storedAccess()), clock.nowMs() / 1000 + 3600);
    EXPECT_EQ(storedRefresh(), "refresh-1");  // an answer without "refresh_token" keeps the stored one
    // The replaced token named "u", so "user-1" shows that the session took up the new claims
    // without another reload from the keychain.
    EXPECT_EQ(session.sub(), "user-1");
    EXPECT_TRUE(session.hasProductAccess());

    EXPECT_TRUE(await(session.ensureFreshAccessToken(true)));  // forced
    EXPECT_EQ(cloud.count("/oauth/token"), 2);
    cloud.rotatedRefreshToken = "refresh-2";
    EXPECT_TRUE(await(session.ensureFreshAccessToken(true)));
    EXPECT_EQ(storedRefresh(), "refresh-2");
}

// Without a refresh token there is nothing to send, so the request count stays zero even for the
// forced call. A token without "exp" counts as valid, while one that ran out a second ago is
// removed, which also logs the session out.
TEST_F(AuthTest, WithoutARefreshTokenOnlyTheAccessTokensOwnExpiryCounts) {
    AuthSession session(test::http().general, &config);
    await(session.refreshFromKeychain());
    EXPECT_FALSE(await(session.ensureFreshAccessToken()));  // nothing stored
    storeAccessToken(FakeCloud::makeJwt({{"sub", "u"}}));   // no "exp"
    await(session.refreshFromKeychain());
    EXPECT_TRUE(await(session.ensureFreshAccessToken(true)));
    EXPECT_TRUE(storedAccess().has_value());
    storeAccessToken(FakeCloud::accessToken({{"sub", "u"}}, -1));
    await(session.refreshFromKeychain());
    EXPECT_FALSE(await(session.ensureFreshAccessToken()));
    EXPECT_FALSE(storedAccess().has_value());
    EXPECT_FALSE(session.isLoggedIn());
    EXPECT_EQ(cloud.count("/oauth/token"), 0);
}

// A refusal and a failure end differently. A refusal deletes both tokens when the access token is
// close to its end, 30 seconds here, but leaves them when 90 remain; a failure deletes nothing.
TEST_F(AuthTest, RefusedAndFailedRefreshes) {
    storeRefreshToken("revoked");  // unknown to the fake: 400 invalid_grant
    AuthSession session(test::http().general, &config);
    await(session.refreshFromKeychain());
    // Planted so that the check after the refusals can tell a cleared error from one that was
    // never set.
    session.setLastError(QString("old sign-in failure"));

    storeAccessToken(FakeCloud::accessToken({{"sub", "u"}}, 90));
    await(session.refreshFromKeychain());
    EXPECT_TRUE(await(session.ensureFreshAccessToken(true)));
    EXPECT_TRUE(storedRefresh().has_value());  // more than 60 s left: nothing deleted

    storeAccessToken(FakeCloud::accessToken({{"sub", "u"}}, 30));
    await(session.refreshFromKeychain());
    EXPECT_FALSE(await(session.ensureFreshAccessToken()));
    EXPECT_FALSE(storedAccess().has_value());
    EXPECT_FALSE(storedRefresh().has_value());
    EXPECT_FALSE(session.isLoggedIn());
    EXPECT_FALSE(session.lastError().has_value());

    // Server errors, odd answers and time-outs delete nothing; the token held at the start decides.
    const struct {
        Reply reply;
        qint64 secondsLeft;
        bool expected;
    } cases[] = {
        {Reply::json(500, {{"error", "down"}}), 5, true},
        {Reply::json(500, {{"error", "down"}}), -1, false},
        {Reply::json({{"token_type", "Bearer"}}), 5, true},  // no access_token: not a refusal
        {Reply::bytes(200, "not json"), 5, true},
    };
    // Both 5 and -1 seconds left are under the 120 second limit, so each case does send a request;
    // the sign of the time left then decides the answer.
    for (const auto& c : cases) {
        // The refusal above removed the refresh token, and without one no request would go out.
        storeRefreshToken("refresh-1");
        await(session.refreshFromKeychain());
        storeAccessToken(FakeCloud::accessToken({{"sub", "u"}}, c.secondsLeft));
        await(session.refreshFromKeychain());
        cloud.server().on("POST", "/oauth/token", c.reply);
        EXPECT_EQ(await(session.ensureFreshAccessToken()), c.expected) << c.reply.body.toStdString();
        EXPECT_EQ(storedRefresh(), "refresh-1");
        EXPECT_TRUE(storedAccess().has_value());
    }
    storeAccessToken(FakeCloud::makeJwt({{"sub", "u"}}));  // no "exp": the failure gives false
    await(session.refreshFromKeychain());
    EXPECT_FALSE(await(session.ensureFreshAccessToken()));

    cloud.server().on("POST", "/oauth/token", Reply::stall());
    storeAccessToken(FakeCloud::accessToken({{"sub", "u"}}, 50));
    await(session.refreshFromKeychain());
    Pending<bool> stalled(session.ensureFreshAccessToken(true));
    // The request has to be under way before the clock jumps, or the 60 seconds would not count
    // against its time-out.
    ASSERT_TRUE(spinUntil([&] { return cloud.server().openConnections() > 0; }));
    clock.advance(60s);  // the token ran out 10 s before the request gave up
    // 50 seconds left minus the 60 that passed is -10: the token held is judged by the time at
    // which the request fails, not by the time at which it began.
    EXPECT_FALSE(stalled.wait());
    EXPECT_TRUE(storedAccess().has_value());
}

TEST_F(AuthTest, ConcurrentCallersShareOneRefresh) {
    storeRefreshToken("refresh-1");
    storeAccessToken(FakeCloud::accessToken({{"sub", "u"}}, 10));
    AuthSession session(test::http().general, &config);
    await(session.refreshFromKeychain());

    // All three ask before the token endpoint can answer; the forced caller joins the running refresh too.
    Pending<bool> a(session.ensureFreshAccessToken());
    Pending<bool> b(session.ensureFreshAccessToken());
    Pending<bool> c(session.ensureFreshAccessToken(true));
    // If one had finished already, the calls would not have overlapped and a count of one would
    // prove nothing.
    EXPECT_FALSE(a.done() || b.done() || c.done());
    EXPECT_TRUE(a.wait());
    EXPECT_TRUE(b.wait());
    EXPECT_TRUE(c.wait());
    EXPECT_EQ(cloud.count("/oauth/token"), 1);

    // Once it has landed, the next caller that needs one starts a new refresh, and joiners share its failure.
    cloud.server().on("POST", "/oauth/token", Reply::json(503, {}));
    // The token fetched above lasts an hour, so without forcing neither call would send a request.
    Pending<bool> d(session.ensureFreshAccessToken(true));
    Pending<bool> e(session.ensureFreshAccessToken(true));
    EXPECT_TRUE(d.wait());  // the token held at the start is still valid for an hour
    EXPECT_TRUE(e.wait());
    // One request served a, b and c, and one more served d and e.
    EXPECT_EQ(cloud.count("/oauth/token"), 2);
}

// The session is the one token source of the cloud clients: a request takes the token the session holds,
// the keychain is read once per change (never once per request, never on the main thread), and a refresh or
// a sign-out reaches the next request without anyone handing the client a token.
TEST_F(AuthTest, TheClientTakesTheTokenFromTheSessionAndTheKeychainIsReadOncePerChange) {
    storeRefreshToken("refresh-1");
    storeAccessToken(FakeCloud::accessToken({{"sub", "u"}}, 3600));
    AuthSession session(test::http().general, &config);
    await(session.refreshFromKeychain());
    // Read before the watch starts, because storedAccess() itself reads the keychain from the test
    // body and would be counted.
    const std::optional<QString> first = storedAccess();
    api.setTokenSource(&session);
    keychain.watchMainThread(true);

    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(await(api.sync()).has_value());
        EXPECT_EQ(cloud.server().last("/api/sync").header("authorization"), "Bearer " + first->toUtf8());
    }
    // A call still waiting on the call thread would be missing from the count.
    SecretBackend::callThread().waitForDone();
    EXPECT_EQ(keychain.watchedCalls(), 0) << "no keychain call per request";

    EXPECT_TRUE(await(session.ensureFreshAccessToken(true)));
    // Asks the session and not storedAccess(), whose direct read would show up among the
    // main-thread calls.
    const std::optional<QString> refreshed = await(session.accessToken());
    ASSERT_TRUE(refreshed.has_value());
    // With equal tokens the header check below could not tell the new one from the old.
    ASSERT_NE(refreshed, first);
    ASSERT_TRUE(await(api.sync()).has_value());
    EXPECT_EQ(cloud.server().last("/api/sync").header("authorization"), "Bearer " + refreshed->toUtf8());

    session.logout();
    ASSERT_TRUE(await(api.sync()).has_value());
    EXPECT_FALSE(cloud.server().last("/api/sync").hasHeader("authorization"));
    // The token can travel in the header and in the body, so both places are checked after the
    // sign-out.
    EXPECT_FALSE(cloud.server().last("/api/sync").json().contains("accessToken"));
    SecretBackend::callThread().waitForDone();
    EXPECT_EQ(keychain.mainThreadCalls(), QStringList());
    // Shows that the watch did see calls, so the empty main-thread list above means something.
    EXPECT_GT(keychain.watchedCalls(), 0);
    // The client belongs to the fixture and outlives the local session, so it must let go of the
    // pointer before the session is destroyed.
    api.setTokenSource(nullptr);
}
