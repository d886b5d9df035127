/*
 * Checks how server statuses, stored labels and server messages are turned into the wording a user
 * sees. The tests are tables of input and expected text run through static AccessWords calls, with
 * no fixture or shared state, and the input is streamed so that a failing row can be told apart.
 */
#include <gtest/gtest.h>

#include "settings/AccessWords.h"

using namespace orvik;

// Upper and lower case are the same to the match, but spaces are not trimmed: "APPROVED" opens, "
// approved" falls to 未开通 like an empty or unknown status. With accessOk true even "rejected" reads
// 已开通.
TEST(AccessWords, CloudStatusBecomesAStatusWord) {
    const struct {
        const char* status;
        bool accessOk;
        const char* word;
    } cases[] = {
        {"approved", false, "已开通"}, {"APPROVED", false, "已开通"}, {"Pending", false, "审核中"},
        {"rejected", false, "未通过"}, {"revoked", false, "已停用"},  {"none", false, "未开通"},
        {"", false, "未开通"},         {"granted", false, "未开通"},  {" approved", false, "未开通"},
        {"rejected", true, "已开通"},  {"", true, "已开通"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AccessWords::friendlyStatus(QString::fromUtf8(c.status), c.accessOk),
                  QString::fromUtf8(c.word))
            << c.status << " " << c.accessOk;
    }
}

// Access outranks the label, so 未通过 with accessOk shows 已开通. An empty label becomes the dash, and
// one no rule knows, such as "granted", is shown as it stands, unlike an unknown status in
// friendlyStatus.
TEST(AccessWords, StoredLabelShownByTheFirstRuleThatApplies) {
    const struct {
        const char* label;
        bool accessOk;
        const char* shown;
    } cases[] = {
        {"未通过", true, "已开通"},
        {"—", true, "已开通"},
        {"PENDING", false, "审核中"},
        {"已提交", false, "审核中"},
        {"审核未通过", false, "审核中"},  // "审核" is tested before "未通过"
        {"未通过", false, "未通过"},
        {"Approved", false, "已开通"},
        {"已开通", false, "已开通"},
        {"通过", false, "已开通"},
        {"—", false, "—"},
        {"", false, "—"},
        {"None", false, "未开通"},
        {"无法读取", false, "无法读取"},
        {"未开通", false, "未开通"},
        {"已停用", false, "已停用"},
        {"granted", false, "granted"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AccessWords::friendlyCapLabel(QString::fromUtf8(c.label), c.accessOk),
                  QString::fromUtf8(c.shown))
            << c.label << " " << c.accessOk;
    }
}

// Only a message holding an internal word is replaced: 已提交申请 has none and passes through. The
// submitted wording is decided before 已有: "access 已有，请勿重复提交" holds both and gets the submitted
// text, "Access 已有" the usable one.
TEST(AccessWords, ServerWordingThatNamesInternalsIsReplaced) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"已收到你的申请，ACCESS 待审核", "申请已提交，审核通过后请重新登录。"},
        {"access 已有，请勿重复提交", "申请已提交，审核通过后请重新登录。"},
        {"Access 已有", "已可用。若刚开通，请重新登录后再试。"},
        {"DashScope 已开通", "已可用。若刚开通，请重新登录后再试。"},
        {"invalid TOKEN", "请先登录并完成功能开通。"},
        {"see auth.orviklabs.ai for details", "请先登录并完成功能开通。"},
        {"ol_access missing", "请先登录并完成功能开通。"},
        {"OrvikPal 管理台 审核", "请先登录并完成功能开通。"},
        {"FC 函数超时", "请先登录并完成功能开通。"},
        {"千问 暂不可用", "请先登录并完成功能开通。"},
        {"已提交申请", "已提交申请"},
        {"请稍候再试", "请稍候再试"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AccessWords::friendlyUserMessage(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown))
            << c.message;
    }
}

TEST(AccessWords, TheSignInHostLeadsTheInternalWords) {
    const QStringList words = AccessWords::internalWords();
    // Fatal, because first() and last() below need a list that is not empty.
    ASSERT_EQ(words.size(), 13);
    EXPECT_EQ(words.first(), "auth.orviklabs.ai");
    EXPECT_EQ(words.last(), "Access");
}
