/*
 * Runs the entitlement refresh, the capability request and the sign-out against a fake cloud, and
 * reads the outcome in two places: the view state, which holds the window's labels, message and
 * busy capability, and the account store, which keeps its own labels and the product access flag.
 * A test puts a token in the keychain, makes the store, sets what the cloud will answer, and then
 * waits for the action's coroutine to end. The last two tests take the view state away or cancel
 * while the action is under way, after which nothing may be written.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "SettingsFixture.h"
#include "core/KeychainSecret.h"
#include "settings/AccountActions.h"
#include "settings/SettingsViewState.h"
#include "support/Await.h"

using namespace orvik;
using namespace orvik::test;
using Reply = FakeHttpServer::Reply;

namespace {

// A signed-in account (without product access unless the claims say so) against the fake cloud, with the
// window's view state.
class AccountActionsTest : public SettingsFixture {
protected:
    // Signs in without a browser: a token carrying the claims goes into the keychain, and the
    // session is made to read it from there before this returns.
    void signIn(const QJsonObject& claims) {
        KeychainSecret::save(FakeCloud::accessToken(claims, 3600), KeychainItems::authService,
                             KeychainItems::accessTokenAccount);
        test::await(auth().refreshFromKeychain());
    }
    // The pointers are read at the moment of the call, so makeStore() has to come first, and links
    // taken before state.reset() were made from the old view state.
    AccountLinks links() { return AccountLinks{store.get(), &auth(), &cloudConfig, state.get()}; }
    void refresh() { await(AccountActions::refreshEntitlements(links())); }
    void request(const QString& capability) { await(AccountActions::requestCapability(links(), capability)); }
    // An undefined `allowed` and an empty optional leave their keys out of the answer altogether,
    // which is not the same as sending false or an empty object.
    static QJsonObject answer(const QJsonValue& allowed, const std::optional<QJsonObject>& entitlements) {
        QJsonObject a;
        if (!allowed.isUndefined()) {
            a.insert("allowed", allowed);
        }
        if (entitlements) {
            a.insert("entitlements", *entitlements);
        }
        return a;
    }
    // Chat first, then image, here and in storeLabels(). The two lists are compared apart because
    // a failed fetch changes the window's labels but not the store's.
    QStringList labels() const { return {state->chatEntitlement(), state->imageEntitlement()}; }
    QStringList storeLabels() const {
        return {store->account().chatAccessLabel(), store->account().imageAccessLabel()};
    }

    // Held by pointer so that a test can destroy it while an action is still running.
    std::unique_ptr<SettingsViewState> state = std::make_unique<SettingsViewState>();
};

// The account's own claim gives no access, so a granted flag in the store can only come from the
// fetched answer.
const QJsonObject kNoAccess{{"sub", "user-1"}, {"email", "a@example.com"}, {"ol_access", "none"}};

}  // namespace

// With `allowed` true, a capability object that is present opens whatever its status: "pending"
// and no status both give 已开通. Otherwise the status decides, and a missing or non-string one gives
// 未开通. A capability that is absent or no object keeps its label. `allowed` has to be a real true:
// the string "yes" does not grant.
TEST_F(AccountActionsTest, FetchedEntitlementsBecomeLabelsAndAreCopiedToTheStore) {
    const QJsonObject both{{"chat", QJsonObject{{"status", "pending"}}}, {"image_gen", QJsonObject{}}};
    const struct {
        const char* name;
        QJsonObject answer;
        QStringList before;
        QStringList after;
        bool granted;
    } cases[] = {
        {"allowed", answer(true, both), {"—", "—"}, {"已开通", "已开通"}, true},
        {"pending in capitals, image_gen without status",
         answer(false,
                QJsonObject{{"chat", QJsonObject{{"status", "PENDING"}}}, {"image_gen", QJsonObject{}}}),
         {"—", "—"},
         {"审核中", "未开通"},
         false},
        {"rejected and revoked",
         answer(false, QJsonObject{{"chat", QJsonObject{{"status", "rejected"}}},
                                   {"image_gen", QJsonObject{{"status", "revoked"}}}}),
         {"—", "—"},
         {"未通过", "已停用"},
         false},
        {"no entitlements: labels kept",
         answer(true, std::nullopt),
         {"审核中", "未通过"},
         {"审核中", "未通过"},
         true},
        {"a capability that is no object is kept",
         answer("yes", QJsonObject{{"chat", "approved"}, {"image_gen", QJsonObject{{"status", 3}}}}),
         {"审核中", "—"},
         {"审核中", "未开通"},
         false},
    };
    signIn(kNoAccess);
    makeStore();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cloud.entitlements = c.answer;
        // Labels that no row expects and the opposite of the expected flag go in first, so the
        // store checks pass only if this refresh wrote all three. In the row without entitlements
        // the store therefore ends up with the window's kept labels, not "x" and "y".
        store->adoptAccessStatus("x", "y", !c.granted);
        state->setChatEntitlement(c.before[0]);
        state->setImageEntitlement(c.before[1]);
        // The fake counts across the rows, so the check is on the difference.
        const int fetches = cloud.count("/api/entitlements");
        refresh();
        EXPECT_EQ(cloud.count("/api/entitlements"), fetches + 1);
        EXPECT_EQ(labels(), c.after);
        EXPECT_EQ(storeLabels(), c.after);
        EXPECT_EQ(store->account().productAccessGranted(), c.granted);
    }
}

// The claim outweighs the answer: `allowed` is false and chat is "rejected", yet chat reads 已开通.
// It opens only what the answer lists, so image_gen, which is missing, keeps its dash.
TEST_F(AccountActionsTest, AccountAccessClaimOpensEveryCapabilityPresent) {
    signIn({{"sub", "user-1"}, {"ol_access", "Staff"}});
    makeStore();
    cloud.entitlements = answer(false, QJsonObject{{"chat", QJsonObject{{"status", "rejected"}}}});
    refresh();
    EXPECT_EQ(labels(), QStringList({"已开通", "—"}));
    EXPECT_TRUE(store->account().productAccessGranted());
}

TEST_F(AccountActionsTest, FailedFetchShowsUnknownAndLeavesTheStore) {
    signIn(kNoAccess);
    makeStore();
    // The store's image label differs from the window's below, so a copy in either direction would
    // show.
    store->adoptAccessStatus("审核中", "未开通", false);
    state->setChatEntitlement("审核中");
    state->setImageEntitlement("未通过");
    cloud.refuseNext("/api/entitlements", 500, {{"error", "boom"}});
    refresh();
    EXPECT_EQ(labels(), QStringList({"—", "—"}));
    EXPECT_EQ(storeLabels(), QStringList({"审核中", "未开通"}));
}

// Signing out clears the labels but leaves the last message standing. The session counts as signed
// out at once, while the keychain entry goes later on another thread.
TEST_F(AccountActionsTest, SignedOutNothingIsFetchedOrRequestedBySignOut) {
    makeStore();
    refresh();
    EXPECT_EQ(cloud.count("/api/entitlements"), 0);

    signIn(kNoAccess);
    state->setChatEntitlement("审核中");
    state->setImageEntitlement("已开通");
    state->setEntMessage("已提交申请");
    AccountActions::signOut(links());
    EXPECT_FALSE(auth().isLoggedIn());
    EXPECT_EQ(labels(), QStringList({"—", "—"}));
    EXPECT_EQ(state->entMessage(), "已提交申请");
    SecretBackend::callThread().waitForDone();  // the removal runs on the keychain's thread
    EXPECT_FALSE(KeychainSecret::has(KeychainItems::authService, KeychainItems::accessTokenAccount));
}

// A message string from the server wins over the built-in text but still goes through the user
// wording, so "missing token" becomes the sign-in hint. Without one, the status picks the text. An
// unknown or missing status gives 未开通 and 已提交申请, and a message that is a number counts as none.
TEST_F(AccountActionsTest, RequestAnswersBecomeTheirMessagesAndLabels) {
    const struct {
        const char* capability;
        QJsonObject answer;
        QStringList labels;
        const char* message;
    } cases[] = {
        {"chat", {{"status", "approved"}}, {"已开通", "—"}, "已开通。请退出账号后重新登录，再试试。"},
        {"image_gen", {{"status", "pending"}}, {"—", "审核中"}, "申请已提交，审核通过后重新登录即可使用。"},
        {"chat", {{"status", "APPROVED"}, {"message", "好的"}}, {"已开通", "—"}, "好的"},
        {"chat",
         {{"status", "queued"}, {"message", "missing token"}},
         {"未开通", "—"},
         "请先登录并完成功能开通。"},
        {"image_gen", {{"status", "queued"}}, {"—", "未开通"}, "已提交申请"},
        {"image_gen", {{"message", 7}}, {"—", "未开通"}, "已提交申请"},
    };
    signIn(kNoAccess);
    makeStore();
    cloud.entitlements = QJsonObject{};  // the follow-up fetch keeps the labels
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capability);
        state->setChatEntitlement("—");
        state->setImageEntitlement("—");
        cloud.server().on("POST", "/api/entitlements/request", Reply::json(c.answer));
        const int fetches = cloud.count("/api/entitlements");
        std::optional<QString> busyDuring;
        // Reads the busy capability from inside the signal, since it is cleared again by the time
        // request() returns. The value from the last change is the one kept.
        const auto watch = QObject::connect(state.get(), &SettingsViewState::entMessageChanged,
                                            [&] { busyDuring = state->entBusyCap(); });
        request(c.capability);
        // The lambda holds busyDuring by reference, and that variable ends with this row; left
        // connected, the next row's message would write to a dead object.
        QObject::disconnect(watch);
        EXPECT_EQ(cloud.lastBody("/api/entitlements/request").value("capability"), c.capability);
        EXPECT_EQ(busyDuring, QString(c.capability));
        EXPECT_EQ(labels(), c.labels);
        EXPECT_EQ(state->entMessage(), QString::fromUtf8(c.message));
        EXPECT_EQ(cloud.count("/api/entitlements"), fetches + 1);
        EXPECT_EQ(state->entBusyCap(), std::nullopt);
    }
}

// The failure text replaces the earlier message and the button is freed. The follow-up fetch
// belongs to a request that succeeded, hence the count of zero.
TEST_F(AccountActionsTest, FailedRequestSaysSoKeepsTheLabelsAndFetchesNothing) {
    signIn(kNoAccess);
    makeStore();
    state->setChatEntitlement("审核中");
    state->setEntMessage("earlier");
    cloud.refuseNext("/api/entitlements/request", 503);
    request("chat");
    EXPECT_EQ(state->entMessage(), "申请未能完成，请稍后重试。");
    EXPECT_EQ(labels(), QStringList({"审核中", "—"}));
    EXPECT_EQ(state->entBusyCap(), std::nullopt);
    EXPECT_EQ(cloud.count("/api/entitlements"), 0);
}

TEST_F(AccountActionsTest, AnswerAfterTheWindowWentWritesNothing) {
    signIn(kNoAccess);
    makeStore();
    store->adoptAccessStatus("审核中", "未开通", false);
    cloud.entitlements = answer(true, QJsonObject{{"chat", QJsonObject{{"status", "approved"}}}});
    // The links are a parameter, not a capture: a coroutine copies its parameters into its own
    // frame, while captures live in the lambda object, which is gone once this statement ends. The
    // returned true only gives Pending a value to wait for.
    Pending<bool> running([](AccountLinks links) -> QCoro::Task<bool> {
        co_await AccountActions::refreshEntitlements(links);
        co_return true;
    }(links()));
    // The window goes between the start of the fetch and its answer. The store outlives it, yet
    // must not take the approved answer either.
    state.reset();
    running.wait();
    EXPECT_EQ(storeLabels(), QStringList({"审核中", "未开通"}));
    EXPECT_FALSE(store->account().productAccessGranted());
}

TEST_F(AccountActionsTest, CancelledRefreshWritesNothing) {
    signIn(kNoAccess);
    makeStore();
    cloud.entitlements = answer(true, QJsonObject{{"chat", QJsonObject{{"status", "approved"}}}});
    CancelToken token;
    Pending<bool> running([](AccountLinks links, CancelToken t) -> QCoro::Task<bool> {
        co_await AccountActions::refreshEntitlements(links, t);
        co_return true;
    }(links(), token));
    // The coroutine has a copy of the token, so cancelling this one has to reach it. The count of
    // one below shows that the fetch did go out: what the cancel stops is the write.
    token.cancel();
    running.wait();
    EXPECT_EQ(cloud.count("/api/entitlements"), 1);
    EXPECT_EQ(labels(), QStringList({"—", "—"}));
    EXPECT_FALSE(store->account().productAccessGranted());
}
