/*
 * Pins down how an HTTP status and an error body become a ChatError: the status chooses the group,
 * and the text under "error" the kind within it. An unrecognised body ends as invalidSession under
 * 401, but as unavailable under 403 and 404.
 */
#include <gtest/gtest.h>

#include "cloud/ChatError.h"

using namespace orvik;
using K = ChatError::Kind;

TEST(ChatError, FromStatusAndBody) {
    // These texts apply when the body has no "message". A message that is present wins even when
    // empty, as the "access_denied" rows show.
    const QString noEntitlement =
        QStringLiteral("未开通产品准入，请联系管理员在 Auth 控制台添加 Access 规则");
    const QString banned = QStringLiteral("账号已被停用，请联系 OrvikLabs 支持");
    const struct {
        int status;
        const char* body;
        ChatError expected;
    } cases[] = {
        {401, R"({"error":"login_required"})", K::loginRequired},
        {401, R"({"error":"invalid_access_token"})", K::invalidSession},
        {401, "", K::invalidSession},
        {403, R"({"error":"entitlement_required"})", ChatError::entitlementRequired(noEntitlement)},
        {403, R"({"error":"access_denied","message":"去申请"})", ChatError::entitlementRequired("去申请")},
        {403, R"({"error":"access_denied","message":""})", ChatError::entitlementRequired("")},
        {403, R"({"error":"quota_exceeded"})", K::quotaExceeded},
        {403, R"({"error":"Quota_Exceeded"})", K::unavailable},  // case-sensitive
        {403, R"({"error":"account_banned"})", ChatError::accountBanned(banned)},
        {403, R"({"error":"account_banned","message":"停用"})", ChatError::accountBanned("停用")},
        {403, R"({"error":"invalid token"})", K::invalidSession},
        {403, R"({"message":"no error key"})", K::unavailable},
        {403, R"({"error":42})", K::unavailable},
        {404, R"({"error":"session expired, please call /sync again"})", K::syncRequired},
        {404, R"({"error":"not found"})", K::unavailable},
        {404, "<html>not json</html>", K::unavailable},
        {429, "slow down", K::rateLimited},
        {500, R"({"error":"login_required"})", K::unavailable},
        {502, "", K::unavailable},
    };
    // The status is weighed before the body: "login_required" means loginRequired under 401, yet
    // unavailable under 500, and 429 needs no JSON at all.
    for (const auto& c : cases) {
        EXPECT_EQ(ChatError::from(c.status, QByteArray(c.body)), c.expected) << c.status << " " << c.body;
    }
    EXPECT_TRUE(ChatError(K::syncRequired).dropsSession());
    EXPECT_FALSE(ChatError(K::loginRequired).dropsSession());
}
