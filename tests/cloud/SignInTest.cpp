/*
 * Runs the browser sign-in from start to end without a browser: a recording opener receives the
 * authorization page, the fake cloud turns it into a callback address, and the session exchanges
 * the code for tokens. The login is a coroutine that stays suspended until a callback, a cancel or
 * a newer sign-in ends it, so the tests start it, act on the session and then wait. Every session
 * loads the keychain before it is used. The failure tests check the text shown to the user and
 * that stored tokens are neither added nor replaced.
 */
#include <QSemaphore>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtConcurrent>

#include "CloudFixture.h"
#include "cloud/AuthSession.h"
#include "platform/DesktopOpener.h"
#include "platform/UrlHandover.h"
#include "support/Await.h"
#include "support/FakeClock.h"
#include "support/TestHttp.h"

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {

// Wraps the login so that Pending has a value to wait for. The configuration is taken by value and
// so lives in the coroutine's own frame, while the session is only referenced and must outlive the
// task.
QCoro::Task<bool> signIn(AuthSession& session, BootstrapAuthConfig cfg) {
    co_await session.login(cfg);
    co_return true;
}

// The fake cloud's sign-in server as the configuration in force, and a desktop opener that records what the
// sign-in hands to the browser.
class SignInTest : public CloudTest {
protected:
    // The order matters: the bootstrap must be fetched from the fake cloud before the
    // configuration in force is read, or the tests would not run against its issuer.
    SignInTest() {
        cloud.bootstrap = QJsonObject{{"auth", QJsonObject{{"issuer", cloud.issuer()},
                                                           {"clientId", "orvikpal-desktop"},
                                                           {"redirectUri", "orvikpal://auth/callback"}}}};
        await(config.refresh(cloud.base(), test::http().general));
        cfg = config.authInForce();
        // The handler captures this fixture, so the destructor has to remove it before the object
        // is gone.
        DesktopOpener::setHandler([this](const DesktopOpener::Call& call) {
            opened << call.url;
            return openerWorks;
        });
    }
    ~SignInTest() override { DesktopOpener::setHandler(nullptr); }

    // The state belongs to the page opened last. Calling this before a sign-in has opened one
    // would read from an empty list.
    QString sentState() const { return QUrlQuery(opened.last()).queryItemValue("state"); }
    std::optional<QString> storedAccess() const {
        // Keychain work runs on its own thread. Waiting for it first makes a save still under way
        // visible, so that "nothing stored" is a real finding.
        SecretBackend::callThread().waitForDone();
        return KeychainSecret::read(KeychainItems::authService, KeychainItems::accessTokenAccount);
    }

    BootstrapAuthConfig cfg;
    QList<QUrl> opened;
    // What the desktop reports back; false plays a desktop that cannot start a browser.
    bool openerWorks = true;
};

}  // namespace

TEST_F(SignInTest, BrowserSignInCompletesOnceThroughTheHandover) {
    AuthSession session(test::http().general, &config);
    await(session.refreshFromKeychain());
    Pending<bool> running(signIn(session, cfg));
    // The login has already run as far as opening the page when the task is created, so no waiting
    // is needed here.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_FALSE(running.done());
    EXPECT_TRUE(session.awaitingCallback());

    const QUrl page = opened.first();
    EXPECT_EQ(page.toString(QUrl::RemoveQuery), cloud.issuer() + "/authorize");
    const auto items = QUrlQuery(page).queryItems(QUrl::FullyDecoded);
    QStringList names;
    for (const auto& item : items) {
        names << item.first;
    }
    // Comparing the lists fixes the order as well as the set of names, and a parameter sent twice
    // would also show.
    EXPECT_EQ(names, QStringList({"client_id", "redirect_uri", "response_type", "scope", "state",
                                  "code_challenge", "code_challenge_method"}));
    const QUrlQuery query(page);
    EXPECT_EQ(query.queryItemValue("client_id"), "orvikpal-desktop");
    EXPECT_EQ(query.queryItemValue("redirect_uri", QUrl::FullyDecoded), "orvikpal://auth/callback");
    EXPECT_EQ(query.queryItemValue("response_type"), "code");
    EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded), "openid profile email offline_access");
    // Checked on the encoded address, since a space written as "+" instead of "%20" would not be
    // visible after decoding.
    EXPECT_TRUE(page.toEncoded().contains("scope=openid%20profile%20email%20offline_access"));
    EXPECT_EQ(sentState().size(), 32);
    // A SHA-256 digest has 32 bytes, which base64url without padding writes as 43 characters.
    EXPECT_EQ(query.queryItemValue("code_challenge").size(), 43);
    EXPECT_EQ(query.queryItemValue("code_challenge_method"), "S256");

    const QUrl callback = FakeCloud::browse(page);
    ASSERT_EQ(callback.scheme(), "orvikpal");

    // The desktop starts a second instance with the callback, which hands it to this one.
    QTemporaryDir dir;
    // The "orvik" folder does not exist yet, so listening has to create it.
    const QString socket = dir.path() + "/orvik/handover.sock";
    UrlHandover handover(socket);
    ASSERT_TRUE(handover.listen());
    QList<bool> taken;
    QObject::connect(&handover, &UrlHandover::urlsReceived, [&](const QList<QUrl>& urls) {
        for (const QUrl& url : urls) {
            taken << session.handleOpenURL(url);
        }
    });
    // Forwarding runs on another thread because this one has to keep its event loop going to
    // receive the address. Waiting for the sender before the sign-in could leave both sides
    // waiting for each other.
    auto sent = QtConcurrent::run([&] { return UrlHandover::forward(socket, {callback}); });
    running.wait();
    sent.waitForFinished();
    EXPECT_TRUE(sent.result());

    EXPECT_EQ(taken, QList<bool>{true});
    EXPECT_TRUE(session.isLoggedIn());
    EXPECT_EQ(session.sub(), "user-1");
    EXPECT_FALSE(session.lastError().has_value());
    EXPECT_TRUE(storedAccess().has_value());
    EXPECT_TRUE(KeychainSecret::read(KeychainItems::authService, KeychainItems::refreshTokenAccount)
                    .value_or("")
                    .startsWith("refresh-code-"));
    // The fake token endpoint only answers when the verifier hashes to the challenge the page saw.
    ASSERT_EQ(cloud.count("/oauth/token"), 1);
    const QJsonObject exchange = cloud.lastBody("/oauth/token");
    EXPECT_EQ(exchange.value("grant_type"), "authorization_code");
    // The verifier is sent only now, in the exchange. PKCE allows 43 to 128 characters, and 64
    // lies within that.
    EXPECT_EQ(exchange.value("code_verifier").toString().size(), 64);
    EXPECT_EQ(exchange.value("redirect_uri"), "orvikpal://auth/callback");
    // A desktop client cannot keep a secret, so it sends no client credentials; the verifier is
    // the proof.
    EXPECT_FALSE(cloud.server().last("/oauth/token").hasHeader("Authorization"));

    // The same callback again finds no sign-in waiting.
    EXPECT_FALSE(session.handleOpenURL(callback));
    EXPECT_FALSE(session.awaitingCallback());
    EXPECT_EQ(cloud.count("/oauth/token"), 1);
}

TEST_F(SignInTest, CallbackProblemsEndInTheirTexts) {
    // An earlier sign-in is already stored, so the end of the test can show that failed callbacks
    // leave it alone.
    storeAccessToken(FakeCloud::makeJwt({{"sub", "earlier"}}));
    // The rows also fix the order of the checks. A non-empty error is reported even without a
    // state, then the state must match, and only then is a missing code noticed. The description
    // is decoded and joined to the error with ": ".
    const struct {
        const char* query;  // "%STATE%" stands for the state that was sent
        const char* error;
    } cases[] = {
        {"code=c1&state=WRONG", "state 不匹配，请重试登录"},
        {"", "state 不匹配，请重试登录"},
        {"state=%STATE%", "未拿到授权码"},
        {"error=&state=%STATE%", "未拿到授权码"},  // an error without a value is no error
        {"error=access_denied&error_description=%E7%94%A8%E6%88%B7%E6%8B%92%E7%BB%9D&state=%STATE%",
         "access_denied: 用户拒绝"},
        {"error=access_denied", "access_denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        AuthSession session(test::http().general, &config);
        await(session.refreshFromKeychain());
        Pending<bool> running(signIn(session, cfg));
        QString query = QString::fromLatin1(c.query);
        // Possible only after the sign-in has started, because each one creates its own state.
        query.replace("%STATE%", sentState());
        QUrl callback("orvikpal://auth/callback");
        if (!query.isEmpty()) {
            callback.setQuery(query);
        }
        // True means that the address was taken, not that the sign-in worked. Even a bad callback
        // uses up the pending sign-in, so the repeat below is turned away.
        EXPECT_TRUE(session.handleOpenURL(callback));
        running.wait();
        EXPECT_EQ(session.lastError(), QString::fromUtf8(c.error));
        EXPECT_FALSE(session.handleOpenURL(callback));  // nothing pending any more
    }
    // None of these callbacks got as far as the token endpoint.
    EXPECT_EQ(cloud.count("/oauth/token"), 0);
    EXPECT_EQ(AuthSession::decodeClaims(storedAccess().value_or("")).value_or(QJsonObject{}).value("sub"),
              "earlier");
}

TEST_F(SignInTest, RefusedCodeExchangeShowsTheServersText) {
    // A readable body is shown as it came. One that is not valid UTF-8, or is empty, gives a
    // general text with the status instead. A 200 without an access token fails as well.
    const struct {
        Reply reply;
        QString error;
    } cases[] = {
        {Reply::bytes(400, R"({"error":"invalid_grant"})", "application/json"),
         R"({"error":"invalid_grant"})"},
        {Reply::bytes(400, "\xff\xfe\xfd"), "token exchange failed (400)"},
        {Reply::bytes(502, ""), "token exchange failed (502)"},
        {Reply::json(200, {{"token_type", "Bearer"}}), "无 access_token"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        cloud.server().on("POST", "/oauth/token", c.reply);
        AuthSession session(test::http().general, &config);
        await(session.refreshFromKeychain());
        Pending<bool> running(signIn(session, cfg));
        // The list of opened pages grows with every row, so the last one belongs to this session.
        EXPECT_TRUE(session.handleOpenURL(FakeCloud::browse(opened.last())));
        running.wait();
        EXPECT_EQ(session.lastError(), c.error);
        EXPECT_FALSE(session.isLoggedIn());
        EXPECT_FALSE(storedAccess().has_value());
    }
}

TEST_F(SignInTest, UnusableAuthorizationAddressOpensNoBrowser) {
    // The rows cover a space in the host or path, a local file, plain http to a remote host, a
    // script and an address without a host. Each must be refused before it is handed to the
    // desktop, which might otherwise open it with some other program.
    for (const char* address : {"https://auth.example/author ize", "file:///etc/passwd",
                                "http://auth.example/authorize", "javascript:alert(1)", "/authorize"}) {
        SCOPED_TRACE(address);
        BootstrapAuthConfig bad = cfg;
        bad.authorizeUrl = QString::fromLatin1(address);
        AuthSession session(test::http().general, &config);
        await(session.refreshFromKeychain());
        await(session.login(bad));
        EXPECT_EQ(session.lastError(), "授权地址无效");
        EXPECT_FALSE(session.handleOpenURL(QUrl("orvikpal://auth/callback?code=c&state=s")));
    }
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(SignInTest, BrowserStepEndsOnRefusalCancelOrANewerSignIn) {
    openerWorks = false;
    AuthSession refused(test::http().general, &config);
    await(refused.refreshFromKeychain());
    // Returns without any callback, since a browser that never opened cannot send one.
    await(refused.login(cfg));
    EXPECT_EQ(refused.lastError(), "无法启动登录会话，请重试");
    EXPECT_FALSE(refused.awaitingCallback());

    openerWorks = true;
    AuthSession cancelled(test::http().general, &config);
    await(cancelled.refreshFromKeychain());
    Pending<bool> waiting(signIn(cancelled, cfg));
    // Cancelling has to wake the suspended login; otherwise the wait below would not end.
    cancelled.cancelLogin();
    waiting.wait();
    EXPECT_EQ(cancelled.lastError(), "已取消登录");

    // A second sign-in takes over: the first one ends quietly, the second completes.
    AuthSession session(test::http().general, &config);
    await(session.refreshFromKeychain());
    Pending<bool> first(signIn(session, cfg));
    const QUrl firstPage = opened.last();
    Pending<bool> second(signIn(session, cfg));
    // Starting the second sign-in is what ends the first. That is no failure to show the user, so
    // no error is set.
    first.wait();
    EXPECT_FALSE(second.done());
    EXPECT_FALSE(session.lastError().has_value());
    EXPECT_TRUE(session.handleOpenURL(FakeCloud::browse(opened.last())));
    second.wait();
    EXPECT_TRUE(session.isLoggedIn());
    EXPECT_FALSE(session.lastError().has_value());
    // Each sign-in has its own state, so a late callback from the first page cannot pass for an
    // answer to the second.
    EXPECT_NE(QUrlQuery(firstPage).queryItemValue("state"), sentState());
}

namespace {

// A keychain whose first save waits until the test lets it go, as a real one does behind its unlock prompt.
class HeldSaveKeychain final : public SecretBackend {
public:
    std::optional<QString> read(const QString& service, const QString& account) override {
        return kept.read(service, account);
    }
    Result<void> save(const QString& service, const QString& account, const QString& value) override {
        // exchange returns the previous value, so only the first save finds false and waits. Later
        // saves pass straight through, and the flag also tells the test that the first one has
        // arrived.
        if (!saving.exchange(true)) {
            gate.acquire();
        }
        return kept.save(service, account, value);
    }
    Result<void> remove(const QString& service, const QString& account) override {
        return kept.remove(service, account);
    }

    MemorySecretBackend kept;
    std::atomic_bool saving = false;
    // Starts with no permits, so the first save blocks until the test releases one.
    QSemaphore gate;
};

}  // namespace

// The user's cancel ends the sign-in after the browser came back too: while the code is exchanged (the token
// endpoint has not answered), and while the tokens it gave are being kept. The sign-in ends at once with
// "已取消登录", nothing of it is left in the keychain, and the next sign-in goes through.
TEST_F(SignInTest, CancelEndsTheSignInAfterTheBrowserCameBack) {
    HeldSaveKeychain held;
    SecretBackend::setShared(&held);
    AuthSession session(test::http().general, &config);
    await(session.refreshFromKeychain());
    Pending<bool> keeping(signIn(session, cfg));
    EXPECT_TRUE(session.handleOpenURL(FakeCloud::browse(opened.last())));
    // The save is held on the keychain's thread, which leaves this thread free to cancel. At this
    // point the exchange has succeeded and the tokens are on their way into the keychain.
    ASSERT_TRUE(test::spinUntil([&] { return held.saving.load(); }));
    session.cancelLogin();
    // Checked while the save is still blocked: the user must not have to wait for the keychain to
    // see the cancel.
    EXPECT_EQ(session.lastError(), "已取消登录");
    EXPECT_FALSE(session.loggingIn());
    // Lets the held save go through after the cancel. Whatever it writes has to be gone again once
    // the keychain thread is idle, which the two reads below check directly in the store.
    held.gate.release();
    keeping.wait();
    SecretBackend::callThread().waitForDone();
    EXPECT_EQ(session.lastError(), "已取消登录");
    EXPECT_FALSE(session.isLoggedIn());
    EXPECT_FALSE(held.kept.read(KeychainItems::authService, KeychainItems::accessTokenAccount));
    EXPECT_FALSE(held.kept.read(KeychainItems::authService, KeychainItems::refreshTokenAccount));

    // Nothing of the given-up sign-in stands in the way of the next one.
    Pending<bool> again(signIn(session, cfg));
    EXPECT_TRUE(session.handleOpenURL(FakeCloud::browse(opened.last())));
    again.wait();
    EXPECT_TRUE(session.isLoggedIn());
    EXPECT_FALSE(session.lastError().has_value());
    // Signs out so that the final checks cannot be met by the session that has just succeeded.
    session.logout();
    SecretBackend::setShared(&keychain);

    // The token endpoint has not answered yet: the exchange is broken off, not waited out. No time passes
    // from here on, so only the cancel can end it.
    test::FakeClock clock;
    cloud.server().on("POST", "/oauth/token", Reply::stall());
    Pending<bool> exchanging(signIn(session, cfg));
    EXPECT_TRUE(session.handleOpenURL(FakeCloud::browse(opened.last())));
    // The third exchange: the cancelled sign-in and the one that followed it each made one before.
    ASSERT_TRUE(test::spinUntil([&] { return cloud.count("/oauth/token") == 3; }));
    EXPECT_TRUE(session.loggingIn());
    session.cancelLogin();
    EXPECT_EQ(session.lastError(), "已取消登录");
    EXPECT_FALSE(session.loggingIn());
    EXPECT_TRUE(test::spinUntil([&] { return exchanging.done(); })) << "the sign-in waits for the exchange";
    // A closed connection shows that the request itself was broken off, and not merely that its
    // answer would be ignored.
    EXPECT_TRUE(test::spinUntil([&] { return cloud.server().openConnections() == 0; }))
        << "the exchange goes on";
    EXPECT_EQ(session.lastError(), "已取消登录");
    EXPECT_FALSE(session.isLoggedIn());
}

TEST_F(SignInTest, OtherAddressesAreNotTaken) {
    AuthSession session(test::http().general, &config);
    await(session.refreshFromKeychain());
    EXPECT_FALSE(session.handleOpenURL(QUrl("orvikpal://auth/callback?code=c&state=s")));  // nothing pending
    Pending<bool> running(signIn(session, cfg));
    // The state is the right one, so this is refused for its scheme and host alone.
    EXPECT_FALSE(session.handleOpenURL(QUrl("https://auth.example/cb?code=c&state=" + sentState())));
    EXPECT_FALSE(session.handleOpenURL(QUrl("auth/callback?code=c")));
    // Addresses that are not taken leave the pending sign-in as it was; the real callback could
    // still complete it.
    EXPECT_TRUE(session.awaitingCallback());
    // Ends the suspended login while the session it refers to still exists.
    session.cancelLogin();
    running.wait();
}
