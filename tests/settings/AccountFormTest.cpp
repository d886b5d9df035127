/*
 * Drives the account page through its own buttons and labels, against a fake cloud and a clock the
 * tests move. A click on the sign-in button hands a page address to the desktop opener, which
 * records it; FakeCloud::browse plays the browser and returns the callback address, and the
 * session takes that in and finishes the sign-in over the network. The tests that sign in this way
 * refresh the cloud configuration first, as it names the fake's sign-in server; the others put a
 * token in the keychain before the page is made. Page and test share one view state, which is what
 * the waits look at.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QPushButton>
#include <functional>

#include "SettingsFixture.h"
#include "cloud/AuthSession.h"
#include "core/KeychainSecret.h"
#include "platform/DesktopOpener.h"
#include "settings/AccountForm.h"
#include "settings/FormSection.h"
#include "settings/SettingsViewState.h"
#include "support/Await.h"
#include "support/TestHttp.h"

using namespace orvik;
using namespace orvik::test;

namespace {

// The account page against the fake cloud, whose sign-in server is the one in force; the desktop opener
// records the page the sign-in sends to the browser instead of opening it.
class AccountFormTest : public SettingsFixture {
protected:
    // The bootstrap answer takes effect only when a test refreshes cloudConfig. The name holds
    // markup on purpose, to see that the page shows it as typed.
    AccountFormTest() {
        cloud.bootstrap = QJsonObject{{"auth", QJsonObject{{"issuer", cloud.issuer()},
                                                           {"clientId", "orvikpal-desktop"},
                                                           {"redirectUri", "orvikpal://auth/callback"}}}};
        cloud.accessClaims = QJsonObject{{"sub", "user-1"}, {"name", "小橘 <b>"}, {"email", "a@example.com"}};
        DesktopOpener::setHandler([this](const DesktopOpener::Call& call) {
            opened << call.url;
            return true;
        });
    }
    // The page goes first, while the store, session and opener it may use are still there. The
    // handler is global and holds `this`, so it must not stay behind after the fixture.
    ~AccountFormTest() override {
        form.reset();
        DesktopOpener::setHandler(nullptr);
    }

    // Makes a store on every call, and the page is built on that store, so a test that shows the
    // page again resets the form first. A null config stands for a page without any cloud
    // configuration.
    AccountForm& showForm(const CloudConfig* config) {
        makeStore();
        form = std::make_unique<AccountForm>(*store, auth(), state, config);
        form->resize(560, 700);
        form->show();
        return *form;
    }
    // Saves the token only, without telling the session, so it is called before showForm(). The
    // claims are taken as they are now; later changes to cloud.accessClaims do not reach this
    // token.
    void signedIn() {
        KeychainSecret::save(FakeCloud::accessToken(cloud.accessClaims, 3600), KeychainItems::authService,
                             KeychainItems::accessTokenAccount);
    }
    QAbstractButton* byName(const char* name) const { return form->findChild<QAbstractButton*>(name); }
    // Asks whether the label would show if the page did, so the result does not hang on the window
    // really being on screen. A label that does not exist counts as not shown.
    bool rowShown(const char* name) const {
        const auto* label = form->findChild<QLabel*>(name);
        return label != nullptr && label->isVisibleTo(form.get());
    }
    QStringList capabilityRows() const {
        return {labelText(form.get(), "chatAccess"), labelText(form.get(), "imageAccess")};
    }

    // Declared before the form, which refers to it, so that it is destroyed after it.
    SettingsViewState state;
    std::unique_ptr<AccountForm> form;
    QList<QUrl> opened;
};

}  // namespace

TEST_F(AccountFormTest, SignedOutOffersOnlyTheSignIn) {
    AccountForm& page = showForm(&cloudConfig);
    // Gives a fetch started by showing the page the chance to go out, so that the count of zero at
    // the end means something.
    settle();
    EXPECT_EQ(labelText(&page, "accountStatus"), "未登录");
    EXPECT_FALSE(rowShown("accountUser"));
    EXPECT_FALSE(rowShown("accountEmail"));
    EXPECT_FALSE(rowShown("accountError"));
    EXPECT_EQ(labelText(&page, "accessStatus"), "未登录");
    EXPECT_EQ(capabilityRows(), QStringList({"—", "—"}));
    ASSERT_NE(button(&page, "使用 OrvikLabs 账号登录"), nullptr);
    EXPECT_TRUE(button(&page, "使用 OrvikLabs 账号登录")->isEnabled());
    for (const char* name : {"申请开通对话", "申请开通造宠", "刷新状态"}) {
        ASSERT_NE(button(&page, name), nullptr) << name;
        EXPECT_FALSE(button(&page, name)->isEnabled()) << name;
    }
    EXPECT_EQ(cloud.count("/api/entitlements"), 0);
}

TEST_F(AccountFormTest, SignInRunsOnceThenShowsTheAccountAndItsCapabilities) {
    await(cloudConfig.refresh(cloud.base(), test::http().general));
    AccountForm& page = showForm(&cloudConfig);
    QAbstractButton* sign = byName("signButton");
    ASSERT_NE(sign, nullptr);
    sign->click();
    // The second click falls while the first sign-in is waiting and must not open a second page.
    sign->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().toString().startsWith(cloud.issuer() + "/authorize"));
    EXPECT_EQ(sign->text(), "登录中…");
    EXPECT_FALSE(sign->isEnabled());

    // The browser is through, but the session has not seen the callback yet, so the page must
    // still be waiting.
    const QUrl callback = FakeCloud::browse(opened.first());
    EXPECT_TRUE(state.loggingIn());
    EXPECT_EQ(sign->text(), "登录中…");
    ASSERT_TRUE(auth().handleOpenURL(callback));
    // Taking the callback only starts the exchange for a token, which needs the event loop to run.
    ASSERT_TRUE(spinUntil([&] { return !state.loggingIn(); }));

    EXPECT_EQ(labelText(&page, "accountStatus"), "已登录");
    EXPECT_TRUE(rowShown("accountUser"));
    EXPECT_EQ(labelText(&page, "accountUser"), "小橘 <b>");
    EXPECT_EQ(page.findChild<QLabel*>("accountUser")->textFormat(), Qt::PlainText);
    EXPECT_EQ(labelText(&page, "accountEmail"), "a@example.com");
    EXPECT_EQ(sign->text(), "退出登录");
    // There is no further wait here: by the time loggingIn drops, the fetch that follows a sign-in
    // has already filled the labels.
    EXPECT_EQ(cloud.count("/api/entitlements"), 1);
    // The fake's answer: allowed, so every capability object present is open.
    EXPECT_EQ(capabilityRows(), QStringList({"已开通", "已开通"}));
    EXPECT_TRUE(store->account().productAccessGranted());
    EXPECT_EQ(labelText(&page, "accessStatus"), "未开通");  // the account itself carries no access claim

    // The same button now signs out, and it does so within the click, so the page is checked
    // without waiting.
    sign->click();
    EXPECT_FALSE(auth().isLoggedIn());
    EXPECT_EQ(labelText(&page, "accountStatus"), "未登录");
    EXPECT_EQ(capabilityRows(), QStringList({"—", "—"}));
    EXPECT_FALSE(rowShown("accountUser"));
    EXPECT_EQ(sign->text(), "使用 OrvikLabs 账号登录");
}

// A refusal by the sign-in server comes back through the same callback address. The page shows the
// session's own error text, and without an account there is nothing to fetch.
TEST_F(AccountFormTest, FailedSignInShowsItsTextAndFreesTheButton) {
    cloud.authorizeError = qMakePair(QStringLiteral("access_denied"), QStringLiteral("nope"));
    await(cloudConfig.refresh(cloud.base(), test::http().general));
    AccountForm& page = showForm(&cloudConfig);
    byName("signButton")->click();
    ASSERT_EQ(opened.size(), 1);
    auth().handleOpenURL(FakeCloud::browse(opened.first()));
    ASSERT_TRUE(spinUntil([&] { return !state.loggingIn(); }));
    EXPECT_FALSE(auth().isLoggedIn());
    EXPECT_TRUE(rowShown("accountError"));
    EXPECT_EQ(labelText(&page, "accountError"), auth().lastError().value_or("<none>"));
    EXPECT_TRUE(byName("signButton")->isEnabled());
    EXPECT_EQ(cloud.count("/api/entitlements"), 0);
}

// The browser is another program: a sign-in the user left ends by the page's own cancel, or by itself after
// ten minutes with a text that says it timed out, the button free at once; the callback that comes after is
// not taken.
TEST_F(AccountFormTest, ALeftSignInEndsByCancelOrAfterTenMinutes) {
    using namespace std::chrono_literals;
    const struct {
        const char* how;
        // Called when the sign-in is one millisecond short of ten minutes old, so advancing by 1ms
        // lands exactly on the limit.
        std::function<void()> end;
        QString error;
    } cases[] = {
        {"cancel", [this] { byName("cancelSignIn")->click(); }, "已取消登录"},
        {"ten minutes", [this] { clock.advance(1ms); }, "登录超时，请重试"},
    };
    await(cloudConfig.refresh(cloud.base(), test::http().general));
    AccountForm& page = showForm(&cloudConfig);
    QAbstractButton* sign = byName("signButton");
    QAbstractButton* cancel = byName("cancelSignIn");
    ASSERT_NE(sign, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->isVisibleTo(&page));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // The list of opened pages grows over both rows, so the new one is counted from here.
        const qsizetype before = opened.size();
        sign->click();
        ASSERT_EQ(opened.size(), before + 1);
        EXPECT_EQ(sign->text(), "登录中…");
        EXPECT_TRUE(cancel->isVisibleTo(&page));
        EXPECT_EQ(cancel->text(), "取消登录");
        // Still inside the limit: the page must go on waiting. In the second row the clock has
        // already moved on during the first, so the ten minutes have to run from this click.
        clock.advance(10min - 1ms);
        EXPECT_EQ(sign->text(), "登录中…");

        c.end();
        EXPECT_FALSE(state.loggingIn());
        EXPECT_EQ(sign->text(), "使用 OrvikLabs 账号登录");
        EXPECT_TRUE(sign->isEnabled());
        EXPECT_FALSE(cancel->isVisibleTo(&page));
        EXPECT_TRUE(rowShown("accountError"));
        EXPECT_EQ(labelText(&page, "accountError"), c.error);

        // The fake server completes its side and gives a proper callback, but the sign-in it
        // belongs to is over. It is refused before any code is exchanged, hence no call to
        // /oauth/token.
        EXPECT_FALSE(auth().handleOpenURL(FakeCloud::browse(opened.last())));
        settle();
        EXPECT_FALSE(auth().isLoggedIn());
        EXPECT_EQ(cloud.count("/oauth/token"), 0);
        EXPECT_EQ(labelText(&page, "accountStatus"), "未登录");
    }
}

// A sign-in still waiting when the settings window closes shows as waiting in the window opened after it,
// with its cancel, until it ends.
TEST_F(AccountFormTest, AWindowOpenedDuringASignInShowsItWaitingUntilItEnds) {
    using namespace std::chrono_literals;
    await(cloudConfig.refresh(cloud.base(), test::http().general));
    showForm(&cloudConfig);
    byName("signButton")->click();
    ASSERT_EQ(opened.size(), 1);
    form.reset();  // the window closes; the next one has a view state of its own

    // This state has never heard of the sign-in, so the waiting text and the cancel button can
    // only come from the session, which outlives the window.
    SettingsViewState reopened;
    AccountForm page(*store, auth(), reopened, &cloudConfig);
    page.show();
    auto* sign = page.findChild<QAbstractButton*>("signButton");
    auto* cancel = page.findChild<QAbstractButton*>("cancelSignIn");
    ASSERT_NE(sign, nullptr);
    ASSERT_NE(cancel, nullptr);
    // One minute short of the limit, so the sign-in is still waiting and it is the cancel below
    // that ends it.
    clock.advance(9min);
    EXPECT_EQ(sign->text(), "登录中…");
    EXPECT_FALSE(sign->isEnabled());
    EXPECT_TRUE(cancel->isVisibleTo(&page));
    EXPECT_EQ(cancel->text(), "取消登录");

    cancel->click();
    EXPECT_EQ(sign->text(), "使用 OrvikLabs 账号登录");
    EXPECT_TRUE(sign->isEnabled());
    EXPECT_FALSE(cancel->isVisibleTo(&page));
    EXPECT_EQ(labelText(&page, "accountError"), "已取消登录");
    EXPECT_FALSE(auth().loggingIn());
}

TEST_F(AccountFormTest, EachShowWhileSignedInFetchesAndLeavingStopsTheWrite) {
    signedIn();
    cloud.entitlements =
        QJsonObject{{"entitlements", QJsonObject{{"chat", QJsonObject{{"status", "pending"}}}}}};
    showForm(&cloudConfig);
    ASSERT_TRUE(spinUntil([&] { return state.chatEntitlement() == "审核中"; }));
    EXPECT_EQ(cloud.count("/api/entitlements"), 1);
    EXPECT_EQ(capabilityRows(), QStringList({"审核中", "—"}));

    // Changed before the second fetch, so that a late write would be seen as 未通过 in place of 审核中.
    cloud.entitlements =
        QJsonObject{{"entitlements", QJsonObject{{"chat", QJsonObject{{"status", "rejected"}}}}}};
    // Showing the page again starts the second fetch; hiding it must stop the result from being
    // written, not the request from being sent.
    form->hide();
    form->show();
    form->hide();  // the section is left before the answer comes
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/entitlements") == 2; }));
    // A fetch of our own, two round trips long, ends after the page's answer has come back.
    EXPECT_TRUE(await(store->fetchEntitlements()).has_value());
    settle();
    EXPECT_EQ(state.chatEntitlement(), "审核中");
}

TEST_F(AccountFormTest, OnlyThePressedRequestButtonSaysSubmitting) {
    signedIn();
    showForm(&cloudConfig);
    ASSERT_TRUE(spinUntil([&] { return cloud.count("/api/entitlements") == 1; }));
    QAbstractButton* chat = byName("requestChat");
    QAbstractButton* image = byName("requestImage");
    ASSERT_TRUE(chat != nullptr && image != nullptr);
    // The count rises when the fake gets the request, before the page has the answer, and a click
    // on a button that is still disabled would do nothing.
    ASSERT_TRUE(spinUntil([&] { return chat->isEnabled(); }));
    chat->click();
    EXPECT_EQ(chat->text(), "提交中…");
    EXPECT_EQ(image->text(), "申请开通造宠");
    EXPECT_FALSE(chat->isEnabled());
    // The other request is closed too while one is running, but it keeps its own text: the busy
    // capability names one button.
    EXPECT_FALSE(image->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !state.entBusyCap(); }));
    EXPECT_EQ(chat->text(), "申请开通对话");
    EXPECT_EQ(labelText(form.get(), "accessMessage"), "申请已提交，审核通过后重新登录即可使用。");
}

TEST_F(AccountFormTest, ProductAccessOpensEveryRowAndClosesTheRequests) {
    // Has to come before signedIn(), which turns the claims into the token.
    cloud.accessClaims.insert("ol_access", "granted");
    signedIn();
    // A refused label from earlier, to show that the account's access outranks it: the row reads
    // 已开通, and there is nothing left to request. Refreshing stays possible.
    state.setChatEntitlement("未通过");
    AccountForm& page = showForm(&cloudConfig);
    EXPECT_EQ(labelText(&page, "accessStatus"), "已开通");
    EXPECT_EQ(capabilityRows(), QStringList({"已开通", "已开通"}));
    EXPECT_FALSE(byName("requestChat")->isEnabled());
    EXPECT_FALSE(byName("requestImage")->isEnabled());
    EXPECT_TRUE(byName("refreshAccess")->isEnabled());
}

TEST_F(AccountFormTest, AnnouncementsOnlyWhenTheConfigurationHasSome) {
    // Collects the texts of the section headed 公告, skipping labels that have an object name. The
    // header is put in front so that a section with no notices would give one entry, while no
    // section at all gives an empty list.
    const auto notices = [this]() -> QStringList {
        QStringList out;
        for (const FormSection* s : form->findChildren<FormSection*>()) {
            if (s->header() == "公告") {
                for (const QLabel* l : s->findChildren<QLabel*>()) {
                    if (l->objectName().isEmpty()) {
                        out << l->text();
                    }
                }
                out.prepend("公告");
            }
        }
        return out;
    };
    // Three cases in turn: no configuration, one without notices, and one with two. The page is
    // made anew for each, after the configuration has been refreshed.
    showForm(nullptr);
    EXPECT_EQ(notices(), QStringList());
    form.reset();

    await(cloudConfig.refresh(cloud.base(), test::http().general));
    showForm(&cloudConfig);
    EXPECT_EQ(notices(), QStringList());
    form.reset();

    cloud.bootstrap.insert("notices", QJsonArray{"维护：周五 <i>22:00</i>", "新功能上线"});
    await(cloudConfig.refresh(cloud.base(), test::http().general));
    showForm(&cloudConfig);
    EXPECT_EQ(notices(), QStringList({"公告", "维护：周五 <i>22:00</i>", "新功能上线"}));
}

// A picture of the page signed in, kept for people to look at.
TEST_F(AccountFormTest, SignedInPageDraws) {
    signedIn();
    cloud.bootstrap.insert("notices", QJsonArray{"内测期间每日可免费对话 10 次。"});
    await(cloudConfig.refresh(cloud.base(), test::http().general));
    cloud.entitlements =
        QJsonObject{{"entitlements", QJsonObject{{"chat", QJsonObject{{"status", "approved"}}},
                                                 {"image_gen", QJsonObject{{"status", "pending"}}}}}};
    state.setEntMessage("申请已提交，审核通过后重新登录即可使用。");
    AccountForm& page = showForm(&cloudConfig);
    // The picture is taken only after the fetched labels have arrived; otherwise it would show the
    // dashes.
    ASSERT_TRUE(spinUntil([&] { return state.imageEntitlement() == "审核中"; }));
    const QString dir = QStringLiteral(ORVIK_BINARY_DIR) + "/test-artifacts/settings";
    // The folder lies under the build directory and may not exist yet; QImage::save does not
    // create it.
    QDir().mkpath(dir);
    const QImage picture = page.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(dir + "/account-signed-in.png"));
}
