/*
 * Checks the creation status of PetForm twice: as a plain function of three flags, and as a label
 * that has to follow the account while the form stays open. The label test first grants and
 * withdraws access while signed out, then signs in with tokens saved to the keychain.
 */
#include <gtest/gtest.h>

#include "SettingsFixture.h"
#include "cloud/AuthSession.h"
#include "core/KeychainSecret.h"
#include "settings/FormSection.h"
#include "settings/PetForm.h"
#include "store/PetStore.h"
#include "support/FakeCloud.h"

using namespace orvik;

namespace {

class PetFormTest : public test::SettingsFixture {};

}  // namespace

TEST(PetFormStatus, AvailableWithAccessPleaseSignInWhenSignedOutElsePending) {
    // The flags are tried in order: granted wins over everything, then a missing login asks for
    // sign-in, and only a signed-in user's product access decides the rest. So {false, false,
    // true} still asks for sign-in.
    const struct {
        bool granted;
        bool loggedIn;
        bool productAccess;
        QString status;
    } cases[] = {
        {false, true, true, "已可用"},  {false, false, false, "请先登录"}, {false, false, true, "请先登录"},
        {true, false, false, "已可用"},  // the store already knows creation is granted
        {false, true, false, "待开通"}, {true, true, false, "已可用"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PetForm::creationStatus(c.granted, c.loggedIn, c.productAccess), c.status)
            << c.granted << c.loggedIn << c.productAccess;
    }
}

TEST_F(PetFormTest, StatusRowIsLabelledAndFollowsTheAccount) {
    PetStore& store = makeStore();
    PetForm form(store, auth());
    EXPECT_EQ(labelText(&form, "creationStatus"), "请先登录");
    EXPECT_TRUE(showsText(&form, "造宠"));
    EXPECT_TRUE(showsText(&form, "登录并开通后，即可上传图片生成会动的宠物。一般无需额外设置。"));
    QStringList headers;
    for (const FormSection* section : form.findChildren<FormSection*>()) {
        headers << section->header();
    }
    EXPECT_EQ(headers, QStringList({"使用说明", "高级 · 自有账号（可选）", "高级 · 对话模型（可选）"}));

    store.account().setProductAccessGranted(true);
    EXPECT_EQ(labelText(&form, "creationStatus"), "已可用");
    // The grant is withdrawn before signing in, since it would show 已可用 whatever the token says.
    store.account().setProductAccessGranted(false);
    EXPECT_EQ(labelText(&form, "creationStatus"), "请先登录");

    // Signed in without product access, then with it.
    const auto signIn = [&](const char* access) {
        ASSERT_TRUE(
            KeychainSecret::save(test::FakeCloud::accessToken({{"sub", "u-1"}, {"ol_access", access}}, 3600),
                                 KeychainItems::authService, KeychainItems::accessTokenAccount));
        // The session takes the new token from the keychain; waiting here lets the label be read
        // after the refresh.
        test::await(auth().refreshFromKeychain());
    };
    signIn("none");
    EXPECT_EQ(labelText(&form, "creationStatus"), "待开通");
    signIn("granted");
    EXPECT_EQ(labelText(&form, "creationStatus"), "已可用");
}
